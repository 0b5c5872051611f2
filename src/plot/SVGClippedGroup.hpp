#pragma once

#include "plot/SVGObject.hpp"

#include <ostream>
#include <string>

namespace kelvor {

class Limit;

// A group that draws its children inside a clip path; drawn after ordinary siblings.
class SVGClippedGroupBase : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2400;

    SVGClippedGroupBase(std::string elementId, std::string elementFormat, std::string parentElementId,
                        const PageServices& pageServices, EventHandlerBase* plotHandler);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    virtual void writeClipPath(std::ostream& out) = 0;
    virtual std::string getClipId() const = 0;
};

// Clipped to the plot area of two axes (one pixel wider than the x axis on each side).
class SVGClippedGroupByLimits : public SVGClippedGroupBase {
public:
    // The limits belong to the plot, which outlives the group.
    SVGClippedGroupByLimits(std::string elementId, std::string elementFormat, std::string parentElementId,
                            const PageServices& pageServices, EventHandlerBase* plotHandler,
                            const Limit* xLimit, const Limit* yLimit);

    void writeClipPath(std::ostream& out) override;
    std::string getClipId() const override { return getId(); }

private:
    const Limit* const xLimit;
    const Limit* const yLimit;
};

// Clipped to a clip path that another element writes.
class SVGClippedGroupByExtPath : public SVGClippedGroupBase {
public:
    SVGClippedGroupByExtPath(std::string elementId, std::string elementFormat, std::string parentElementId,
                             const PageServices& pageServices, EventHandlerBase* plotHandler,
                             std::string clipId);

    void writeClipPath(std::ostream& /*out*/) override {}
    std::string getClipId() const override { return clipId; }

private:
    const std::string clipId;
};

}  // namespace kelvor
