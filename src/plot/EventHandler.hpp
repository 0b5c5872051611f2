#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace kelvor {

// Which browser events an SVG element forwards, to which script function and server element, and which
// groups the browser may shift while a drag on the element goes on.
class EventHandlerBase {
public:
    // Event bits and the attribute each one writes.
    static constexpr uint64_t kClick = 0x0001;
    static constexpr uint64_t kDoubleClick = 0x0002;
    static constexpr uint64_t kMouseDown = 0x0010;
    static constexpr uint64_t kMouseMove = 0x0020;
    static constexpr uint64_t kMouseUp = 0x0040;
    static constexpr uint64_t kMouseOut = 0x0080;
    static constexpr uint64_t kTouchStart = 0x0100;
    static constexpr uint64_t kTouchMove = 0x0200;
    static constexpr uint64_t kTouchEnd = 0x0400;
    static constexpr uint64_t kGestureStart = 0x1000;
    static constexpr uint64_t kGestureChange = 0x2000;
    static constexpr uint64_t kGestureEnd = 0x4000;
    // The plot, an outline's drag box, cursors, legend labels and markers.
    static constexpr uint64_t kPlotMask = 0x77F2;
    // The pan part and the click part of an outline's event rectangle.
    static constexpr uint64_t kOutlinePanMask = 0x62E0;
    static constexpr uint64_t kOutlineClickMask = 0x0501;

    EventHandlerBase(std::string scriptFunction, uint64_t eventMask, std::string handlerId);
    virtual ~EventHandlerBase() = default;

    // The value of every event attribute, with its double quotes.
    virtual std::string getScript() const = 0;

    std::string getHandlerId() const { return handlerId; }
    uint64_t getEventMask() const { return eventMask; }
    // The pan ids in byte order, joined with ",".
    std::string getPanIdList() const;
    void addPanId(const std::string& id) { panIds.insert(id); }
    void removePanId(const std::string& id) { panIds.erase(id); }

protected:
    const std::string scriptFunction;

private:
    const uint64_t eventMask;
    const std::string handlerId;
    std::set<std::string> panIds;
};

// Forwards events to "svgEvent"; the plot's own handler and the drag handles of its elements.
class EventHandlerPan : public EventHandlerBase {
public:
    EventHandlerPan(std::string id, uint64_t mask, const std::string& firstPanId);
    std::string getScript() const override;
};

// Forwards events to "navBtn.handle" with a target element, a command and a flag.
class EventHandlerClick : public EventHandlerBase {
public:
    EventHandlerClick(std::string target, uint64_t mask, std::string commandName, bool flagValue);
    std::string getScript() const override;

private:
    const std::string targetId;
    const std::string command;
    const bool flag;
};

}  // namespace kelvor
