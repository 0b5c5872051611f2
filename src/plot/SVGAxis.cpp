/*
 * Assembles an axis from shared, stateless renderers. addRenderers wraps each one in an
 * SVGAxisRendererChild and puts it in the clipped group or directly under the axis; rendering the
 * axis then opens its fragment and lets the children write theirs, each calling back into its
 * renderer with the axis as the source of limit and extent.
 */
#include "plot/SVGAxis.hpp"

#include "model/Limit.hpp"
#include "model/SessionContext.hpp"
#include "plot/SVGClippedGroup.hpp"
#include "plot/SVGData.hpp"

#include <utility>

namespace kelvor {

void SVGAxisLinLogRendererBase::render(std::ostream& out, const SVGAxisBase& axis) const {
    // Decibel axes share the linear form. There is no default case, so a new mapping draws nothing
    // until it is added here.
    switch (axis.getLimit().mapping) {
        case mappingLinear:
        case mappingDb:
            renderLinear(out, axis);
            break;
        case mappingLog:
            renderLogarithmic(out, axis);
            break;
    }
}

SVGAxisBase::SVGAxisBase(std::string elementId, std::string elementFormat, std::string parentElementId,
                         const PageServices& pageServices, EventHandlerBase* plotHandler,
                         const Limit* axisLimit, const int32_t* crossExtentPixels)
    : SVGObject(elementId, elementFormat, std::move(parentElementId), pageServices, plotHandler),
      limit(axisLimit),
      crossExtent(crossExtentPixels) {
    renderOrder = kRenderOrder;
    // The last argument names the clip path and must equal the id SVGAxisClipRegionRenderer
    // builds, the axis id plus "clip".
    clippedGroup =
        std::make_shared<SVGClippedGroupByExtPath>(elementId + "clipped", std::move(elementFormat), elementId,
                                                   pageServices, plotHandler, elementId + "clip");
    addChild(clippedGroup);
}

SVGAxisBase::~SVGAxisBase() = default;

void SVGAxisBase::addRenderers(AxisRendererList renderers) {
    for (const SVGAxisRendererBase* renderer : renderers) {
        auto child = std::make_shared<SVGAxisRendererChild>(*renderer, *this);
        if (renderer->isPanTarget()) {
            child->addPanId(child->getId());
        }
        child->renderOrder = renderer->getRenderOrder();
        if (renderer->isClipped()) {
            clippedGroup->addChild(child);
        } else {
            addChild(child);
        }
    }
}

void SVGAxisBase::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // Kept in a named variable although it is not used again: the fragment object has to live
    // until the children have rendered.
    const SVGData data(chunk, getId(), "replace", false);
    renderChildren(chunk, chunks);
}

bool SVGAxisBase::gridVisible() const {
    return page().settings.display.gridEnabled;
}

bool SVGAxisBase::gridSolid() const {
    return page().settings.display.gridSolid;
}

bool SVGAxisBase::exportInProgress() const {
    return page().settings.display.printing;
}

// Only the addresses of the renderer and the axis are kept, so both must outlive the child.
SVGAxisRendererChild::SVGAxisRendererChild(const SVGAxisRendererBase& axisRenderer, const SVGAxisBase& owner)
    : SVGObject(axisRenderer.getChildId(owner), kFormat, owner.getId(), owner.page(),
                owner.getEventHandler()),
      renderer(&axisRenderer),
      axis(&owner) {}

void SVGAxisRendererChild::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    SVGData data(chunk, getId(), "replace", false);
    renderer->render(data.stream(), *axis);
}

}  // namespace kelvor
