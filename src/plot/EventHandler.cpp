/*
 * Builds the script call and the list of pan ids that an element's event attributes carry, the pan
 * variant starting with one id in the set.
 */
#include "plot/EventHandler.hpp"

#include <utility>

namespace kelvor {

EventHandlerBase::EventHandlerBase(std::string function, uint64_t mask, std::string id)
    : scriptFunction(std::move(function)), eventMask(mask), handlerId(std::move(id)) {}

// The set drops duplicates, and an empty one gives an empty text.
std::string EventHandlerBase::getPanIdList() const {
    std::string list;
    for (auto id = panIds.begin(); id != panIds.end(); ++id) {
        if (id != panIds.begin()) {
            list += ',';
        }
        list += *id;
    }
    return list;
}

EventHandlerPan::EventHandlerPan(std::string id, uint64_t mask, const std::string& firstPanId)
    : EventHandlerBase("svgEvent", mask, std::move(id)) {
    addPanId(firstPanId);
}

std::string EventHandlerPan::getScript() const {
    return "\"" + scriptFunction + "(evt)\"";
}

EventHandlerClick::EventHandlerClick(std::string target, uint64_t mask, std::string commandName,
                                     bool flagValue)
    : EventHandlerBase("navBtn.handle", mask, ""),
      targetId(std::move(target)),
      command(std::move(commandName)),
      flag(flagValue) {}

// The flag travels as quoted text, so target "a", command "zoom" and true give
// "navBtn.handle(evt,'a','zoom','true')".
std::string EventHandlerClick::getScript() const {
    return "\"" + scriptFunction + "(evt,'" + targetId + "','" + command + "','" + (flag ? "true" : "false") +
           "')\"";
}

}  // namespace kelvor
