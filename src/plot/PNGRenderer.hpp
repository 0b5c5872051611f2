#pragma once

#include "plot/SVGObject.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class PNGCanvas;

// Draws the raster canvases of the plot's signal groups, an <image> per shown image. Over WebSocket the
// PNG files leave as binary frames, each announced by a "binary" fragment naming its <image>; the images'
// markup is sent again only when they move, appear or vanish, or when the plot redraws them. Otherwise
// each image carries its PNG as a data URL.
class PNGRenderer : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2150;

    struct GroupCanvas {
        std::string groupId;
        std::shared_ptr<PNGCanvas> canvas;
    };

    PNGRenderer(std::string elementId, std::string format, std::string parentElementId,
                const PageServices& pageServices, EventHandlerBase* panHandler);
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    // The canvases in drawing order, the one to lie on top last.
    void setCanvases(std::vector<GroupCanvas> canvases);

private:
    struct ShownImage {
        std::string id;
        const PNGCanvas* canvas;
        std::size_t imageIndex;
    };

    std::vector<ShownImage> shownImages() const;
    static std::string imageTag(const ShownImage& image);

    std::vector<GroupCanvas> canvases_;
    // The tags of the images whose markup went out for binary frames; empty after a text render.
    std::string sentTags_;
};

}  // namespace kelvor
