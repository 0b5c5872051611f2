#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>

namespace kelvor {

class Limit;
class SVGAxisBase;
class SVGClippedGroupByExtPath;

// One ingredient of an axis (ticks, grid, labels, title ...). Renderers are program-wide constants without
// state, shared by every plot of every session: every operation only reads the renderer, the axis and its
// limit. They are never destroyed through this interface.
class SVGAxisRendererBase {
public:
    // The child goes into the axis's clipped group instead of the axis itself.
    virtual bool isClipped() const = 0;
    // The child's group is shifted by the browser while the plot is dragged.
    virtual bool isPanTarget() const = 0;
    virtual int32_t getRenderOrder() const = 0;
    virtual std::string getChildId(const SVGAxisBase& axis) const = 0;
    virtual void render(std::ostream& out, const SVGAxisBase& axis) const = 0;

protected:
    constexpr SVGAxisRendererBase() = default;
    ~SVGAxisRendererBase() = default;
};

// Renderers with a linear form (also for decibel axes, drawn on their decibel values) and a logarithmic
// form; an unknown mapping draws nothing.
class SVGAxisLinLogRendererBase : public SVGAxisRendererBase {
public:
    void render(std::ostream& out, const SVGAxisBase& axis) const override;
    virtual void renderLinear(std::ostream& out, const SVGAxisBase& axis) const = 0;
    virtual void renderLogarithmic(std::ostream& out, const SVGAxisBase& axis) const = 0;

protected:
    constexpr SVGAxisLinLogRendererBase() = default;
    ~SVGAxisLinLogRendererBase() = default;
};

using AxisRendererList = std::span<const SVGAxisRendererBase* const>;

// An axis of a plot: knows its limit and the plot's extent across it, holds a clipped group, and draws
// nothing itself: its renderer children do, each as a fragment of its own inside the axis's fragment.
class SVGAxisBase : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2000;

    // The limit and the cross extent belong to the plot (or the caller), which outlives the axis.
    SVGAxisBase(std::string elementId, std::string elementFormat, std::string parentElementId,
                const PageServices& pageServices, EventHandlerBase* plotHandler, const Limit* axisLimit,
                const int32_t* crossExtentPixels);
    ~SVGAxisBase() override;

    // One child per renderer, in list order.
    void addRenderers(AxisRendererList renderers);
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    virtual bool isVertical() const = 0;
    virtual std::string getAxisName() const = 0;

    const Limit& getLimit() const { return *limit; }
    int32_t getCrossExtent() const { return *crossExtent; }
    // The session's display flags; without a session the grid shows and no export runs.
    bool gridVisible() const;
    // Grid lines drawn solid rather than dashed.
    bool gridSolid() const;
    bool exportInProgress() const;

private:
    const Limit* const limit;
    const int32_t* const crossExtent;
    std::shared_ptr<SVGClippedGroupByExtPath> clippedGroup;
};

class SVGHAxisImpl : public SVGAxisBase {
public:
    using SVGAxisBase::SVGAxisBase;
    bool isVertical() const override { return false; }
    std::string getAxisName() const override { return "x"; }
};

class SVGVAxisImpl : public SVGAxisBase {
public:
    using SVGAxisBase::SVGAxisBase;
    bool isVertical() const override { return true; }
    std::string getAxisName() const override { return "y"; }
};

// Carries one renderer's output to the browser as a fragment of its own.
class SVGAxisRendererChild : public SVGObject {
public:
    static constexpr const char* kFormat = "axisRenderer";

    SVGAxisRendererChild(const SVGAxisRendererBase& axisRenderer, const SVGAxisBase& owner);
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

private:
    const SVGAxisRendererBase* const renderer;
    const SVGAxisBase* const axis;
};

}  // namespace kelvor
