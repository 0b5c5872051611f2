/*
 * Checks how a plot's raster images reach the page, as data URLs inside the markup or as binary
 * frames after it. CanvasPlot puts one canvas with a wave and a histogram image into the plot's
 * own renderer, and its render() collects the text and frames of one pass. With frames, the text
 * announces them by image id, and the image tags are left out while the page still has them. The
 * renderer remembers what it has sent, so the renders within a test depend on their order.
 */
#include "PlotFixture.hpp"
#include "plot/PNGCanvas.hpp"
#include "plot/PNGEncoder.hpp"
#include "plot/PNGRenderer.hpp"
#include "ui/DataBlock.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

struct RenderedImages {
    std::string text;
    BinaryFrames frames;
};

// The plot's renderer showing one group canvas "p1g0" on the plot's axes, a line in each image.
struct CanvasPlot : PlotFixture {
    CanvasPlot() {
        canvas = std::make_shared<PNGCanvas>(plot->getXLimit(), plot->getYLimit());
        // Looked up by its id instead of made anew, so the tests exercise the renderer that
        // belongs to the plot.
        renderer = std::dynamic_pointer_cast<PNGRenderer>(session.ids.get("p1png"));
        renderer->setCanvases({{"p1g0", canvas}});
        for (std::size_t index : {PNGCanvas::kWaveImage, PNGCanvas::kHistogramImage}) {
            PNGCanvasSettings& image = canvas->selectLayer(index, "p1w0", true);
            // The two images differ in width, 40 and 10, so that a swapped order shows in the PNG
            // sizes.
            image.resize(index == 0 ? 40 : 10, 20, false);
            image.drawLine(0, 0, 9, 19, 255);
        }
    }

    // The renderer's own pass, or one inside an open fragment of the plot.
    RenderedImages render(bool binaryFrames, bool nested = false) {
        ResponseChunkList chunks(binaryFrames);
        ResponseChunk& chunk = chunks.addChunk();
        {
            // The block's scope ends before writeTo(), since the fragment is closed when the block
            // is destroyed and its end has to be in the text by then.
            std::unique_ptr<DataBlock> plotFragment;
            if (nested) {
                plotFragment = std::make_unique<DataBlock>(chunk, "p1", "replace", false);
            }
            renderer->render(chunk, chunks);
        }
        RenderedImages rendered;
        std::ostringstream text;
        chunks.writeTo(text, binaryFrames ? &rendered.frames : nullptr);
        rendered.text = text.str();
        return rendered;
    }

    std::shared_ptr<PNGCanvas> canvas;
    std::shared_ptr<PNGRenderer> renderer;
};

std::vector<unsigned char> decodeDataUrl(const std::string& url) {
    namespace base64 = boost::beast::detail::base64;
    // Cuts the prefix off by its length without comparing it, so the caller has to pass a PNG data
    // URL.
    const std::string text = url.substr(std::string("data:image/png;base64,").size());
    std::vector<unsigned char> file(base64::decoded_size(text.size()));
    file.resize(base64::decode(file.data(), text.data(), text.size()).first);
    return file;
}

// Width and height from the file's header.
std::pair<uint32_t, uint32_t> pngSize(const std::vector<unsigned char>& png) {
    const auto word = [&png](std::size_t at) {
        return uint32_t{png.at(at)} << 24 | uint32_t{png.at(at + 1)} << 16 | uint32_t{png.at(at + 2)} << 8 |
               uint32_t{png.at(at + 3)};
    };
    // An expectation and not an assertion, because GoogleTest's fatal assertions need a function
    // that returns void.
    EXPECT_EQ(png.at(1), 'P');
    return {word(16), word(20)};
}

// Stops before the tag's end: with frames the tests append the closing slash, and with data URLs
// the link follows here. Position and height are those of the plot area, while the width differs
// per image.
std::string imageTag(const CanvasPlot& plot, const std::string& id, int32_t width) {
    const Limit& x = plot.plot->getXLimit();
    const Limit& y = plot.plot->getYLimit();
    return "<image id=\"" + id + "\" x=\"" + std::to_string(x.screenPosition) + "\" y=\"" +
           std::to_string(y.screenPosition) + "\" width=\"" + std::to_string(width) + "px\" height=\"" +
           std::to_string(y.screenSize) + "px\" preserveAspectRatio=\"none\"";
}

TEST(PNGRendererTest, WithoutFramesEachShownImageCarriesItsPNGAsADataUrl) {
    CanvasPlot plot;
    const int32_t plotWidth = plot.plot->getXLimit().screenSize;
    const RenderedImages rendered = plot.render(false);
    ASSERT_EQ(rendered.text.rfind("<data childid=\"p1pngg\" type=\"replace\">", 0), 0u) << rendered.text;
    // The first group is the tag up to the link, to be compared with imageTag(), the second the
    // URL itself.
    const std::regex image("(<image [^>]*) xlink:href=\"(data:[^\"]*)\"/>");
    std::vector<std::pair<std::string, std::string>> images;
    for (auto it = std::sregex_iterator(rendered.text.begin(), rendered.text.end(), image); it != std::sregex_iterator();
         ++it) {
        images.emplace_back((*it)[1], (*it)[2]);
    }
    ASSERT_EQ(images.size(), 2u) << rendered.text;
    EXPECT_EQ(images[0].first, imageTag(plot, "p1g0i0", plotWidth));
    EXPECT_EQ(images[1].first, imageTag(plot, "p1g0i1", plotWidth / 4)) << "the histogram a quarter as wide";
    // The file keeps the size given to resize(); the tag's width stretches it on the page.
    EXPECT_EQ(pngSize(decodeDataUrl(images[0].second)), std::pair(40u, 20u));
    EXPECT_EQ(pngSize(decodeDataUrl(images[1].second)), std::pair(10u, 20u));
    EXPECT_TRUE(rendered.frames.empty());

    plot.canvas->selectLayer(PNGCanvas::kHistogramImage, "p1w0", false);
    EXPECT_EQ(plot.render(false).text.find("p1g0i1"), std::string::npos) << "a hidden image is not written";
}

TEST(PNGRendererTest, OverWebSocketThePNGsFollowAsFramesAndTheTagsOnlyWhenTheyChange) {
    CanvasPlot plot;
    const int32_t plotWidth = plot.plot->getXLimit().screenSize;
    const std::string announcements = "<data childid=\"p1g0i0\" type=\"binary\"></data>\n"
                                      "<data childid=\"p1g0i1\" type=\"binary\"></data>\n";
    const std::string tags = imageTag(plot, "p1g0i0", plotWidth) + "/>\n" + imageTag(plot, "p1g0i1", plotWidth / 4) + "/>\n";

    const RenderedImages first = plot.render(true);
    EXPECT_NE(first.text.find("<data childid=\"p1pngg\" type=\"replace\">"), std::string::npos);
    EXPECT_NE(first.text.find(tags), std::string::npos) << first.text;
    EXPECT_EQ(first.text.find("xlink:href"), std::string::npos) << "the pixels travel as frames";
    EXPECT_EQ(first.text.substr(first.text.size() - announcements.size()), announcements);
    ASSERT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(pngSize(first.frames[0]), std::pair(40u, 20u));
    EXPECT_EQ(pngSize(first.frames[1]), std::pair(10u, 20u));

    // Nothing changed since the first pass, so no tag is repeated, yet both frames are sent.
    const RenderedImages again = plot.render(true);
    EXPECT_EQ(again.text, announcements) << "images in place: only new pixels";
    EXPECT_EQ(again.frames.size(), 2u);

    // The plot's own fragment replaces the images on the page: their tags go with it, the frames after.
    const RenderedImages nested = plot.render(true, true);
    EXPECT_EQ(nested.text.rfind("<data childid=\"p1\" type=\"replace\">", 0), 0u);
    // The announcements come after the closing data tag, outside the plot's fragment, so the
    // elements they name are on the page first.
    EXPECT_NE(nested.text.find(tags + "</g>\n</data>\n" + announcements), std::string::npos) << nested.text;

    plot.canvas->selectLayer(PNGCanvas::kHistogramImage, "p1w0", false);
    const RenderedImages hidden = plot.render(true);
    // A change in the set of shown images writes the group again with what is left; the group
    // closing right after the wave image proves that the histogram is gone.
    EXPECT_NE(hidden.text.find(imageTag(plot, "p1g0i0", plotWidth) + "/>\n</g>"), std::string::npos) << hidden.text;
    EXPECT_EQ(hidden.text.find("p1g0i1"), std::string::npos);
    EXPECT_EQ(hidden.frames.size(), 1u);

    plot.canvas->selectLayer(PNGCanvas::kWaveImage, "p1w0", false);
    const RenderedImages none = plot.render(true);
    // With nothing shown an empty group is still sent, or the page would keep the last image.
    EXPECT_EQ(none.text, "<data childid=\"p1pngg\" type=\"replace\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                         "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"p1pngg\">\n</g>\n</svg>\n</data>\n");
    EXPECT_TRUE(none.frames.empty());
}

}  // namespace
}  // namespace kelvor::test
