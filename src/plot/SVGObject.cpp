/*
 * Ties SVG objects to the pan handler of their plot and writes event attributes into their markup.
 * addChild and removeChild keep the handler's list of pan ids in step with the object tree, and
 * writeEventAttributes turns a handler's ids, event mask and script into attributes of an open
 * start tag.
 */
#include "plot/SVGObject.hpp"

#include "plot/EventHandler.hpp"

#include <array>
#include <utility>

namespace kelvor {

namespace {

struct EventAttribute {
    uint64_t bit;
    const char* name;
};

// Pairs each event bit with its attribute name. The attributes are written in this order, and a
// bit without a row here is passed over.
constexpr std::array<EventAttribute, 12> kEventAttributes{{
    {EventHandlerBase::kClick, "onclick"},
    {EventHandlerBase::kDoubleClick, "ondblclick"},
    {EventHandlerBase::kMouseDown, "onmousedown"},
    {EventHandlerBase::kMouseMove, "onmousemove"},
    {EventHandlerBase::kMouseUp, "onmouseup"},
    {EventHandlerBase::kMouseOut, "onmouseout"},
    {EventHandlerBase::kTouchStart, "ontouchstart"},
    {EventHandlerBase::kTouchMove, "ontouchmove"},
    {EventHandlerBase::kTouchEnd, "ontouchend"},
    {EventHandlerBase::kGestureStart, "ongesturestart"},
    {EventHandlerBase::kGestureChange, "ongesturechange"},
    {EventHandlerBase::kGestureEnd, "ongestureend"},
}};

}  // namespace

SVGObject::SVGObject(std::string elementId, std::string elementFormat, std::string parentElementId,
                     const PageServices& pageServices, EventHandlerBase* handler)
    : HTMLObjectBase(std::move(elementId), std::move(elementFormat), std::move(parentElementId),
                     pageServices),
      eventHandler(handler) {}

std::shared_ptr<HTMLObjectBase> SVGObject::addChild(const std::shared_ptr<SVGObject>& child,
                                                    const std::vector<std::string>& childPaths) {
    HTMLObjectBase::addChild(child, childPaths);
    if (eventHandler != nullptr) {
        // The ids are read once, at this moment: a pan id given to the child later does not reach
        // the handler. The child's own children are not walked; their ids are registered when they
        // are added to the child.
        for (const auto& panId : child->panIds) {
            eventHandler->addPanId(panId);
        }
    }
    return child;
}

void SVGObject::removeChild(const std::shared_ptr<SVGObject>& child) {
    if (eventHandler != nullptr) {
        for (const auto& panId : child->panIds) {
            eventHandler->removePanId(panId);
        }
    }
    HTMLObjectBase::removeChild(child);
}

std::ostream& SVGObject::writeEventAttributes(std::ostream& out, const EventHandlerBase& handler) {
    const std::string handlerId = handler.getHandlerId();
    // An empty id or pan list leaves its attribute out altogether. Each attribute brings its own
    // leading space, as the tag is still open.
    if (!handlerId.empty()) {
        out << " data-eventhandler=\"" << handlerId << '"';
    }
    const std::string panIds = handler.getPanIdList();
    if (!panIds.empty()) {
        out << " data-panhandler=\"" << panIds << '"';
    }
    const uint64_t mask = handler.getEventMask();
    // A handler without events can still have an id and pan targets, so this test comes after
    // those two.
    if (mask == 0) {
        return out;
    }
    const std::string script = handler.getScript();
    for (const auto& attribute : kEventAttributes) {
        if ((mask & attribute.bit) != 0) {
            // The script goes out just as getScript returns it; unlike the two data attributes it
            // gets no quotes here.
            out << ' ' << attribute.name << '=' << script;
        }
    }
    return out;
}

}  // namespace kelvor
