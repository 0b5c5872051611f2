#pragma once

#include <cstdio>
#include <string>

namespace kelvor {

// A wave's colour: red, green and blue in 0..1 and an opacity.
struct RGBColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 1.0;
    double opacity = 0.5;

    // "#rrggbb", lower case.
    std::string toHexString() const {
        const auto byte = [](double v) {
            const double clamped = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
            return static_cast<unsigned>(clamped * 255.0 + 0.5);
        };
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(red), byte(green), byte(blue));
        return text;
    }
};

}  // namespace kelvor
