/*
 * Sends page controls the current text of the node they wrote to. follow() subscribes one follower
 * per control, a change only raises its flag, and render() reads the value then, so several
 * changes between two renders give one fragment with the latest value.
 */
#include "session/PageControlFollowers.hpp"

#include "base/XmlEscape.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"
#include "model/SubscriberBase.hpp"
#include "ui/DataBlock.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {

class PageControlFollowers::Follower final : public SubscriberBase {
public:
    // The node is subscribed as "int" when the format is "bool", while format_ keeps "bool" for
    // the page. The base is initialised first, so it still sees the format before the move.
    Follower(const PageServices& pageServices, std::string controlId, const std::string& path,
             std::string format)
        : SubscriberBase(pageServices, format == "bool" ? "int" : format),
          controlId_(std::move(controlId)),
          format_(std::move(format)) {
        addPath(path);
    }

    void handleChange(const std::string& /*path*/) override { told_ = true; }

    void render(ResponseChunk& chunk) {
        if (!told_) {
            return;
        }
        told_ = false;
        std::string text = pathSubscription().getString(paths.front());
        escapeXml(text);
        DataBlock block(chunk, escapeXmlAttribute(controlId_), escapeXmlAttribute(format_), false);
        chunk.stream << text;
    }

private:
    const std::string controlId_;
    const std::string format_;
    bool told_ = false;
};

PageControlFollowers::PageControlFollowers(const PageServices& pageServices) : pageServices_(pageServices) {}

PageControlFollowers::~PageControlFollowers() = default;

void PageControlFollowers::follow(const std::string& controlId, const std::string& path,
                                  const std::string& format) {
    // The first write decides: a later one with another path or format changes nothing.
    if (followers_.contains(controlId)) {
        return;
    }
    const auto follower = std::make_shared<Follower>(pageServices_, controlId, path, format);
    // Stored only after subscribing, so a subscription that throws leaves no entry and the next
    // write tries again.
    follower->subscribe();
    followers_.emplace(controlId, follower);
}

void PageControlFollowers::render(ResponseChunk& chunk) {
    for (const auto& [controlId, follower] : followers_) {
        follower->render(chunk);
    }
}

}  // namespace kelvor
