#pragma once

#include <map>
#include <memory>
#include <string>

namespace kelvor {

struct ResponseChunk;
struct PageServices;

// The page's controls that no element of the server stands for. Each follows the instrument node it
// writes through the session's path subscription, so that it shows what the instrument holds after a
// write: the value it took, or the kept one after a refusal. Every call runs under the session lock.
class PageControlFollowers {
public:
    explicit PageControlFollowers(const PageServices& pageServices);
    ~PageControlFollowers();
    PageControlFollowers(const PageControlFollowers&) = delete;
    PageControlFollowers& operator=(const PageControlFollowers&) = delete;

    // From its first write on, the control follows the node, in the format of that write.
    void follow(const std::string& controlId, const std::string& path, const std::string& format);
    // The value of every control told since the last render, one fragment each.
    void render(ResponseChunk& chunk);

private:
    class Follower;

    const PageServices& pageServices_;
    std::map<std::string, std::shared_ptr<Follower>> followers_;
};

}  // namespace kelvor
