// Answers the numpy and scipy checks of the scope path (check_scope.py):
//   scope_probe window <kind> <length>                       weights, then gain and noise bandwidth
//   scope_probe resample <linear|cubic> <shift>              floats on stdin, resampled floats out
//   scope_probe spectrum <window> <power> <density> <bandwidth> <dt> <scale>
//                                                            16-bit samples on stdin, "x y" per point out
#include "node/FFTWindow.hpp"
#include "wave/ScopeResamplers.hpp"
#include "wave/ScopeShotProcessing.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Reads numbers until the input ends or a token is not a number. Each is parsed as a double and
// then cast, so for int16_t a fraction is dropped (2.7 becomes 2) and the values must fit the
// type.
template <class T>
std::vector<T> readAll() {
    std::vector<T> values;
    double v = 0.0;
    while (std::cin >> v) {
        values.push_back(static_cast<T>(v));
    }
    return values;
}

// Prints one output for each input sample. The resampler keeps its position between calls, so
// next() has to be called in order.
template <class Resampler>
int resample(float shift) {
    const std::vector<float> samples = readAll<float>();
    Resampler resampler(samples, shift);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Nine significant digits are enough to restore a float exactly.
        std::printf("%.9g\n", static_cast<double>(resampler.next()));
    }
    return 0;
}

// Reads argv[2] to argv[7], so the caller must have checked that argc is 8.
int spectrum(char** argv) {
    kelvor::DataProcessorParameters settings;
    settings.fftMode = true;
    settings.fftWindow = std::atoi(argv[2]);
    settings.fftPower = std::atoi(argv[3]) != 0;
    settings.fftDensity = std::atoi(argv[4]) != 0;
    settings.densityBandwidth = std::atof(argv[5]);
    kelvor::ScopeShotProcessingProps props;
    props.dt = std::atof(argv[6]);
    props.scale = static_cast<float>(std::atof(argv[7]));
    props.offset = 0.0;
    kelvor::ProcessedScopeShot result;
    kelvor::processScopeShot(readAll<int16_t>(), props, settings, result);
    const auto& raw = result.points.raw();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The stored y values are unscaled; yScale has to be applied to get the values being
        // checked.
        std::printf("%.17g %.9g\n", raw.at(i).x, static_cast<double>(raw.at(i).y) * result.yScale);
    }
    return 0;
}

}  // namespace

// The argument count is tested together with the command, so the handlers can index argv freely.
// Anything else prints the usage and returns 2.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window" && argc == 4) {
        const auto window = kelvor::createFFTWindow(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
        const uint64_t n = std::strtoull(argv[3], nullptr, 10);
        for (uint64_t i = 0; i < n; ++i) {
            std::printf("%.17g\n", window->value(i));
        }
        // The last line holds two numbers, after n lines with one weight each.
        std::printf("%.17g %.17g\n", window->coherentGain(), window->noiseBandwidth());
        return 0;
    }
    if (command == "resample" && argc == 4) {
        const auto shift = static_cast<float>(std::atof(argv[3]));
        // Any word other than "cubic" selects the linear resampler.
        return std::string(argv[2]) == "cubic" ? resample<kelvor::CubicResampler<float>>(shift)
                                               : resample<kelvor::LinearResampler<float>>(shift);
    }
    if (command == "spectrum" && argc == 8) {
        return spectrum(argv);
    }
    std::cerr << "usage: see the head of scope_probe.cpp\n";
    return 2;
}
