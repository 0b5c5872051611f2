#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

class EventHandlerBase;

// Base of every SVG object of a plot. All objects of one plot share the plot's pan handler (owned by the
// plot, which outlives them); the pan targets of a child are registered with it while the child is added.
class SVGObject : public HTMLObjectBase {
public:
    SVGObject(std::string elementId, std::string elementFormat, std::string parentElementId,
              const PageServices& pageServices, EventHandlerBase* eventHandler);

    // Adds the child as HTMLObjectBase does, then its pan ids to the plot's pan handler.
    std::shared_ptr<HTMLObjectBase> addChild(const std::shared_ptr<SVGObject>& child,
                                             const std::vector<std::string>& childPaths = {});
    // Removes the child's pan ids from the plot's pan handler, then the child.
    void removeChild(const std::shared_ptr<SVGObject>& child);

    // Writes the handler's attributes into the start tag open on the stream.
    static std::ostream& writeEventAttributes(std::ostream& out, const EventHandlerBase& handler);

    EventHandlerBase* getEventHandler() const { return eventHandler; }
    const std::vector<std::string>& getPanIds() const { return panIds; }
    void addPanId(const std::string& panId) { panIds.push_back(panId); }

private:
    EventHandlerBase* const eventHandler;
    std::vector<std::string> panIds;
};

}  // namespace kelvor
