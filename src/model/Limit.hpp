#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelvor {

enum alignment_enum : int32_t { alignStart = 0, alignCenter = 1, alignEnd = 2 };
enum mapping_enum : int32_t { mappingLinear = 0, mappingLog = 1, mappingDb = 2 };
enum scaling_enum : int32_t { scalingFull = 0, scalingManual = 1, scalingAuto = 2 };

// The extent of some data: invalid when there are none.
template <class T>
struct MinMax {
    bool valid = false;
    T min{};
    T max{};
};

// 0 for the start, 0.5 for the centre, 1 for the end; raises "Illegal alignment value." otherwise.
double getAlignmentPos(alignment_enum alignment);

// The range of one plot axis: the data limits, the visible window, how values map onto the screen axis,
// the axis texts and where the axis lies on the canvas. All zoom, pan and auto-range arithmetic of the
// plots lives here; transforms and renderers only read the mapped values.
//
// The fields are the settings record that signal properties, plots and groups read and fill. The
// operations keep the window finite: one whose result would not be finite, or would empty a window that
// was not empty, leaves the window as it was. A Limit has no lock: it is used under its session's lock.
class Limit {
public:
    using ChangeCallback = std::function<void(const std::string&)>;
    using ZoomRectangle = std::pair<int32_t, int32_t>;

    // Screen sizes from outside are capped here (per axis): every drawing is bounded by them.
    static constexpr int32_t kMaxScreenSize = 8192;
    // The stored zoom rectangle's markers for "out of range": reset the window to the limits.
    static constexpr int32_t kZoomRectBelow = -1717986918;
    static constexpr int32_t kZoomRectAbove = 1717986917;

    Limit() = default;
    Limit(const Limit&) = default;
    // A range that takes another's settings keeps no listener: neither its own nor the other's.
    Limit& operator=(const Limit& other);
    virtual ~Limit() = default;

    void setChangeCallback(ChangeCallback callback) { changeCallback_ = std::move(callback); }
    void fireChanged() const;

    // False for a mapping outside 0..2, which every mapped value raises "Illegal mapping value." for.
    bool hasKnownMapping() const { return mapping >= mappingLinear && mapping <= mappingDb; }
    // Mapped values; each raises "Illegal mapping value." for an unknown mapping.
    double secureMappedStart() const;
    double secureMappedEnd() const;
    double secureMappedMin() const;
    double secureMappedMax() const;
    double secureMappedRange() const;
    double secureMappedLimit() const;
    double mapClampMin(double value) const;
    // The value of a mapped one (the inverse of mapClampMin above its floor).
    double unmapValue(double mapped) const { return unmap(mapped); }

    std::string getUnit() const { return unit; }
    std::string getDbUnit() const;
    // The SI prefix text and factor for a value in the unit; none in decibel mapping.
    std::pair<std::string, double> getUnitPrefix(double value) const;
    // Decimals that show a value at one-pixel resolution (at most kMaxDecimals; 0 without a screen).
    int getPrecision(double value) const;
    double getVisibleOffset() const;
    double getLimitOffset() const;

    void setMinMax(double min, double max);
    bool setMinMaxIfChanged(double min, double max);
    void home();
    void setAutoScaling(scaling_enum scaling);
    void setUnit(std::string unitText, double scale);
    void doPan(double distance, double velocity);
    void panByPixels(int64_t pixels);
    void panGlobalByPixels(int64_t pixels);
    void zoom(double factor);
    void zoom(double factor, double centre);
    void zoomRect(double p1, double p2);
    void setZoomRect(const std::optional<ZoomRectangle>& rectangle);
    void applyZoomRect();
    void setAbsolutePosition(long pos);
    bool updateMinMax(const MinMax<double>& extent);
    void copySettings(const Limit& other);
    void setScreenGeometryAndLimits(const Limit& other);
    void setScreenGeometry(const Limit& other);
    // The plot's layout: the size is capped to 0..kMaxScreenSize.
    void setScreenGeometry(int32_t position, int32_t size);

    void save(boost::property_tree::ptree& tree) const;
    void load(const boost::property_tree::ptree& tree);

    static constexpr int kMaxDecimals = 17;

    double pMin = 0.0;
    double pMax = 1.0;
    double pStart = 0.0;
    double pEnd = 1.0;
    alignment_enum alignment = alignStart;
    mapping_enum mapping = mappingLinear;
    scaling_enum autoScaling = scalingFull;
    std::string label;
    std::string symbol;
    std::string unit;
    // Turns raw node values into values in `unit`.
    double unitScale = 1.0;
    // A power quantity: decibel factor 10 instead of 20, lower floor 1e-30 instead of 1e-15.
    bool powerCalculation = false;
    int32_t screenPosition = 0;
    int32_t screenSize = 100;
    // Automatic scaling moves only the window, never pMin/pMax.
    bool fixedLimits = false;
    std::optional<ZoomRectangle> zoomRectangle;

private:
    double decibelFactor() const;
    double lowerFloor() const;
    double mapUpper(double value) const;
    double mapLower(double value) const;
    double unmap(double mapped) const;
    // The value against which a mapped width counts as degenerate.
    double guardReference(double linearReference) const;
    // Takes the window unless it is not finite or would empty a non-empty window.
    bool applyWindow(double start, double end);
    bool windowNarrowerThanGuard() const;
    // pMin, pMax, the window, alignment, mapping and scaling mode.
    void copyRangeAndMapping(const Limit& other);
    // One edge of the auto range: gap is how far the window reaches beyond the data on that side (mapped),
    // band the hysteresis. True when the window moved in a way the caller must pass on.
    bool followDataEdge(double& limitEdge, double& windowEdge, double value, double gap, double band,
                        bool lower);

    ChangeCallback changeCallback_;
};

}  // namespace kelvor
