// Draws images as a script on standard input says and writes each as the PNG file the browser gets, for
// the outside checks (pngfix and Python). Usage: kelvor_png_frames <folder>. Script lines:
//   image <name> <width> <height>                  starts an image, written to <folder>/<name>.png
//   layer <name> <base name> <r0 g0 b0 r1 g1 b1>    selects (makes) a layer and sets its gradient
//   line <x0> <y0> <x1> <y1> <intensity>           draws into the current layer
#include "plot/PNGCanvasSettings.hpp"
#include "plot/PNGEncoder.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

void write(const std::string& folder, const std::string& name, const kelvor::PNGCanvasSettings& image) {
    const auto png = kelvor::encodePng(image);
    std::ofstream(folder + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelvor_png_frames <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::unique_ptr<kelvor::PNGCanvasSettings> image;
    std::string name;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "image") {
            if (image) {
                write(folder, name, *image);
            }
            int32_t width = 0;
            int32_t height = 0;
            words >> name >> width >> height;
            image = std::make_unique<kelvor::PNGCanvasSettings>();
            image->resize(width, height, false);
        } else if (word == "layer" && image) {
            std::string layer;
            std::string base;
            int32_t c[6] = {};
            words >> layer >> base >> c[0] >> c[1] >> c[2] >> c[3] >> c[4] >> c[5];
            image->selectLayer(layer, base);
            image->currentLayer().setGradient(c[0], c[1], c[2], c[3], c[4], c[5]);
        } else if (word == "line" && image) {
            int32_t x0 = 0;
            int32_t y0 = 0;
            int32_t x1 = 0;
            int32_t y1 = 0;
            int32_t intensity = 0;
            words >> x0 >> y0 >> x1 >> y1 >> intensity;
            image->drawLine(x0, y0, x1, y1, static_cast<uint8_t>(intensity));
        }
    }
    if (image) {
        write(folder, name, *image);
    }
    return 0;
}
