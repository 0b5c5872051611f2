// Feeds the wave-record paths from text on standard input, for the checks with xml.etree and numpy.
// The plot area is 1000 x 400 pixels at (50, 20).
//   record_probe random <x start> <x end> <y start> <y end> <render|text>    lines "x y", any order
//   record_probe pwa <frequency> <harmonic count>                            lines "binphase x y"; the
//       harmonic spectrum's text export
//   record_probe stripe <origin> <tick> <x start> <x end> <y start> <y end> <level> <low> <high>
//       lines "time stamp value"; the stripe's SVG
#include "node/Data.hpp"
#include "node/PwaWave.hpp"
#include "probe/ProbeOutput.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGRandom.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/DataProcessorWaveSVGStripe.hpp"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

void place(kelvor::DataProcessorBase& processor, double x0, double x1, double y0, double y1) {
    kelvor::Limit x;
    x.pMin = x.pStart = x0;
    x.pMax = x.pEnd = x1;
    x.screenPosition = 50;
    x.screenSize = 1000;
    kelvor::Limit y;
    y.pMin = y.pStart = y0;
    y.pMax = y.pEnd = y1;
    y.screenPosition = 20;
    y.screenSize = 400;
    processor.setLimits(x, y);
}

int runRandom(char** argv) {
    kelvor::DataProcessorWaveSVGSequential prototype;
    place(prototype, std::stod(argv[2]), std::stod(argv[3]), std::stod(argv[4]), std::stod(argv[5]));
    kelvor::DataProcessorWaveSVGRandom processor(prototype);
    double x = 0.0;
    double y = 0.0;
    while (std::cin >> x >> y) {
        processor.addPoint(x, y);
    }
    kelvor::probe::writeProbeOutput(processor, argv[6]);
    return 0;
}

int runPwa(char** argv) {
    kelvor::qoPwaWave wave;
    wave.frequency = std::stod(argv[2]);
    kelvor::qoPwaSample bin;
    while (std::cin >> bin.binphase >> bin.x >> bin.y) {
        wave.bins.push_back(bin);
    }
    kelvor::qoData<kelvor::qoPwaWave> node(1);
    node.addChunks(1);
    node.lastDataChunk().data.push_back(wave);
    kelvor::DataProcessorWaveSVGSequential processor;
    place(processor, 0.0, 1e12, 0.0, 1.0);
    processor.settings.fftMode = true;
    processor.settings.harmonicCount = std::stoll(argv[3]);
    kelvor::ConverterToWaveSVG converter(0, &processor);
    node.accept(converter);
    processor.writeText(std::cout);
    return 0;
}

int runStripe(char** argv) {
    kelvor::DataProcessorWaveSVGStripe processor;
    place(processor, std::stod(argv[4]), std::stod(argv[5]), std::stod(argv[6]), std::stod(argv[7]));
    processor.xOrigin = std::stoull(argv[2]);
    std::vector<kelvor::CoreDouble> samples;
    kelvor::CoreDouble sample;
    while (std::cin >> sample.timestamp >> sample.value) {
        samples.push_back(sample);
    }
    kelvor::fillTrackingStripe(processor, samples, std::stod(argv[3]), std::stod(argv[8]), std::stod(argv[9]),
                               std::stod(argv[10]));
    kelvor::probe::writeProbeOutput(processor, "render");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "random" && argc == 7) {
        return runRandom(argv);
    }
    if (mode == "pwa" && argc == 4) {
        return runPwa(argv);
    }
    if (mode == "stripe" && argc == 11) {
        return runStripe(argv);
    }
    std::cerr << "usage: record_probe random|pwa|stripe ... (see the source)\n";
    return 2;
}
