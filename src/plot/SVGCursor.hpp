#pragma once

#include "plot/SVGObject.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class Limit;
class LocalParameterDouble;

namespace impl {

// A cursor of a plot: a line at a value with a drag handle and a label. The value is published as a
// session-local parameter under the plot's cursor path and follows writes to it. Pointers to the limits
// are the plot's, which outlives its cursors. Used under the session's lock only.
class SVGCursorBase : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2300;
    static constexpr int32_t kHandleStart = 60;
    // Where in the shown window (0 its start, 1 its end) a cursor nobody has placed yet sits, first and second
    // of a pair apart.
    static constexpr std::array<double, 2> kStartFractions{1.0 / 3.0, 2.0 / 3.0};

    SVGCursorBase(std::string elementId, std::string format, std::string parentElementId,
                  const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                  const Limit* y, uint64_t pairIndex, const std::shared_ptr<SVGCursorBase>& first);

    // A drag of this cursor by the total offset since the drag began.
    void moveBy(int32_t dx, int32_t dy, bool liveDrag);
    // The other cursor of the pair was dragged.
    void followPartner(int32_t dx, int32_t dy, bool liveDrag);
    std::weak_ptr<SVGCursorBase> getPartner() const { return partner; }
    // Screen position and value from the committed value and the pending drag.
    void updateValues();
    void onChangePosition(const std::string& path);
    // Puts the cursor at a value, as a value written from the page does.
    void moveTo(double newValue);
    // Where the cursor starts until someone places it, in place of 0; before its paths are registered.
    void startAt(double startValue);
    // The value last written to the cursor's position, by the page, a drag or moveTo.
    double getPosition() const;
    void setMode(int32_t newMode) { mode = newMode; }
    int32_t getMode() const { return mode; }
    double getValue() const { return value; }
    double getDisplayValue() const { return displayValue; }
    int32_t getScreenPos() const { return screenPos; }
    int32_t getShownPos() const { return shownPos; }

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

protected:
    virtual const Limit& valueLimit() const = 0;
    // The value lies along x (a vertical cursor).
    virtual bool valueAlongX() const = 0;
    virtual int32_t valueOffset() const = 0;
    // "hcursor" or "vcursor".
    virtual std::string settingsKey() const = 0;
    // Label, difference and (horizontal only) ratio.
    void registerParameters(const std::string& basePath, const char* axisFolder);
    virtual void registerRatio(const std::string& /*basePath*/) {}
    virtual void publishRatio(double /*partnerValue*/) {}

    struct Geometry {
        int32_t handle;
        int32_t labelX;
        int32_t labelY;
        int32_t labelWidth;
        int32_t labelHeight;
    };
    // The label lines; publishes difference and ratio from the second cursor of a pair.
    std::vector<std::string> labelLines(char axisLetter);
    // Common render steps around the kind's markup.
    void renderCursor(ResponseChunk& chunk, char axisLetter, const char* textSuffix);
    virtual void writeMarkup(std::ostream& out, const std::vector<std::string>& lines) = 0;
    // Label size, and the handle slid by its pending drag and kept along the handle axis.
    Geometry placeLabel(const std::vector<std::string>& lines, int32_t handleDrag, int32_t handleExtent);
    // The drag pan id and the line's class suffix.
    std::pair<std::string, std::string> dragPanId(const std::string& partnerFirst,
                                                  const std::string& partnerSecond) const;
    void writeHandle(std::ostream& out, const std::string& boxId, int32_t boxX, int32_t boxY,
                     const std::string& areaId, int32_t areaX, int32_t areaY, const std::string& panId,
                     const Geometry& geometry, const std::vector<std::string>& lines, const std::string& textId,
                     const char* textIndent) const;
    void writeLine(std::ostream& out, const std::string& suffix, int32_t extent, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2) const;
    bool exporting() const;

    double value = 0.0;
    double displayValue = 0.0;
    std::weak_ptr<SVGCursorBase> partner;
    bool live = false;
    // The label lines the page shows: a live drag sends only those that changed.
    std::vector<std::string> shownLines;
    bool moved = false;
    // Set once the user placed the cursor (a drag, a written value, loaded settings): until then it starts
    // inside whatever window the axis shows.
    bool placed = false;
    int32_t mode = 0;
    std::array<std::string, 3> groupIds;
    std::array<std::string, 3> partnerGroupIds;
    int32_t screenPos = 0;
    int32_t shownPos = 0;
    // Set when the value is not a number: the cursor shows no line.
    bool valueUndefined = false;
    std::shared_ptr<LocalParameterDouble> positionParam;
    std::shared_ptr<LocalParameterDouble> deltaParam;
    int32_t handlePos = kHandleStart;
    int32_t dragX = 0;
    int32_t dragY = 0;
    const Limit* const xLimit;
    const Limit* const yLimit;
    const uint64_t cursorIndex;
};

// A line across the plot at a y value.
class SVGHCursor : public SVGCursorBase {
public:
    SVGHCursor(std::string elementId, std::string format, std::string parentElementId,
               const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x, const Limit* y,
               uint64_t pairIndex, const std::shared_ptr<SVGCursorBase>& first = nullptr);

    void registerPaths(const std::string& basePath);
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

protected:
    const Limit& valueLimit() const override { return *yLimit; }
    bool valueAlongX() const override { return false; }
    int32_t valueOffset() const override { return -dragY; }
    std::string settingsKey() const override { return "hcursor"; }
    void registerRatio(const std::string& basePath) override;
    void publishRatio(double partnerValue) override;
    void writeMarkup(std::ostream& out, const std::vector<std::string>& lines) override;

private:
    std::shared_ptr<LocalParameterDouble> ratioParam;
};

// A line across the plot at an x value.
class SVGVCursor : public SVGCursorBase {
public:
    SVGVCursor(std::string elementId, std::string format, std::string parentElementId,
               const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x, const Limit* y,
               uint64_t pairIndex, const std::shared_ptr<SVGCursorBase>& first = nullptr);

    void registerPaths(const std::string& basePath);
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

protected:
    const Limit& valueLimit() const override { return *xLimit; }
    bool valueAlongX() const override { return true; }
    int32_t valueOffset() const override { return dragX; }
    std::string settingsKey() const override { return "vcursor"; }
    void writeMarkup(std::ostream& out, const std::vector<std::string>& lines) override;
};

}  // namespace impl
}  // namespace kelvor
