/*
 * Sends the shown raster images to the browser in one of two ways, depending on whether the chunk
 * list allows binary frames. Both start from shownImages, which flattens the canvases into a list,
 * and build their markup with imageTag; the PNG bytes come from encodePng on each render.
 * sentTags_ remembers the markup last sent for binary frames, which lets later renders send pixels
 * alone.
 */
#include "plot/PNGRenderer.hpp"

#include "plot/PNGCanvas.hpp"
#include "plot/PNGEncoder.hpp"
#include "plot/SVGData.hpp"
#include "ui/DataBlock.hpp"
#include "ui/ResponseChunk.hpp"

#include <utility>

namespace kelvor {

PNGRenderer::PNGRenderer(std::string elementId, std::string format, std::string parentElementId,
                         const PageServices& pageServices, EventHandlerBase* panHandler)
    : SVGObject(std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                panHandler) {
    renderOrder = kRenderOrder;
}

void PNGRenderer::setCanvases(std::vector<GroupCanvas> canvases) {
    canvases_ = std::move(canvases);
}

std::vector<PNGRenderer::ShownImage> PNGRenderer::shownImages() const {
    std::vector<ShownImage> shown;
    for (const auto& [groupId, canvas] : canvases_) {
        // A group without a canvas is skipped. The canvas pointers handed out are borrowed from
        // canvases_, so the list is valid only until setCanvases replaces them.
        for (std::size_t slot = 0; canvas && slot < PNGCanvas::kImageCount; ++slot) {
            if (canvas->isShown(slot)) {
                // The id ties the markup to its announcement: slot 1 of group "g" becomes "gi1" in
                // both.
                shown.push_back({groupId + "i" + std::to_string(slot), canvas.get(), slot});
            }
        }
    }
    return shown;
}

std::string PNGRenderer::imageTag(const ShownImage& image) {
    const Limit& x = image.canvas->xAxis();
    const Limit& y = image.canvas->yAxis();
    const int32_t width = image.imageIndex == PNGCanvas::kHistogramImage ? x.screenSize / 4 : x.screenSize;
    return "<image id=\"" + image.id + "\" x=\"" + std::to_string(x.screenPosition) + "\" y=\"" +
           std::to_string(y.screenPosition) + "\" width=\"" + std::to_string(width) + "px\" height=\"" +
           std::to_string(y.screenSize) + "px\" preserveAspectRatio=\"none\"";
}

void PNGRenderer::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    const std::vector<ShownImage> images = shownImages();
    if (!chunks.binaryFramesAllowed()) {
        // Text markup replaces the group, so the next binary render has to send its tags again.
        sentTags_.clear();
        SVGData group(chunk, getId(), "replace", false);
        for (const ShownImage& image : images) {
            group.stream() << imageTag(image) << " xlink:href=\"" << pngDataUrl(encodePng(image.canvas->image(image.imageIndex)))
                           << "\"/>\n";
        }
        return;
    }

    std::string tags;
    for (const ShownImage& image : images) {
        tags += imageTag(image) + "/>\n";
    }
    // A render inside the plot's own fragment replaces the images on the page: they need their tags.
    if (chunk.depth > 0 || tags != sentTags_) {
        SVGData group(chunk, getId(), "replace", false);
        group.stream() << tags;
        sentTags_ = tags;
    }
    if (images.empty()) {
        return;
    }
    // The announcements follow whatever fragment is open on the chunk, the frames in the same order.
    ResponseChunk& announcements = chunks.addChunk();
    // Each announcement is closed by its inner block before the frame is added; keeping both in
    // this one loop is what keeps their orders equal.
    for (const ShownImage& image : images) {
        { DataBlock announcement(announcements, image.id, "binary", false); }
        const std::vector<unsigned char> png = encodePng(image.canvas->image(image.imageIndex));
        chunks.addBinaryChunk().stream.write(reinterpret_cast<const char*>(png.data()),
                                             static_cast<std::streamsize>(png.size()));
    }
}

}  // namespace kelvor
