#pragma once

#include <optional>
#include <set>
#include <string>

namespace kelvor {

class HTMLPathSubscription;

// Reads the values an element renders. A bound path that has no handler (its subscription was refused,
// as for a module that is not registered yet) gives no value instead of failing the render pass; each
// such path is logged once per element. Used under the session lock, like its element.
class BoundValueReader {
public:
    explicit BoundValueReader(const std::string& elementId) : ownerId(elementId) {}

    std::optional<std::string> text(HTMLPathSubscription& table, const std::string& path);

private:
    const std::string& ownerId;
    std::set<std::string> reportedPaths;
};

}  // namespace kelvor
