// Renders a time trend or writes its text export, for the checks with xml.etree and numpy.
// Usage: wave_probe <samples> <render|text> <origin> <clock base> <x start> <x end> <y start> <y end>
//   samples: little-endian records of (uint64 time stamp, float64 value)
//   the window in seconds relative to the origin tick; the plot area is 1000 x 400 pixels at (50, 20).
#include "probe/ProbeOutput.hpp"
#include "probe/SampleFile.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 9) {
        std::cerr << "usage: wave_probe <samples> <render|text> <origin> <clock base> <x start> <x end> "
                     "<y start> <y end>\n";
        return 2;
    }
    kelvor::DataProcessorWaveSVGTimestamp processor;
    processor.xOrigin = std::stoull(argv[3]);
    kelvor::Limit x;
    x.pMin = x.pStart = std::stod(argv[5]);
    x.pMax = x.pEnd = std::stod(argv[6]);
    x.screenPosition = 50;
    x.screenSize = 1000;
    kelvor::Limit y;
    y.pMin = y.pStart = std::stod(argv[7]);
    y.pMax = y.pEnd = std::stod(argv[8]);
    y.screenPosition = 20;
    y.screenSize = 400;
    processor.setLimits(x, y);
    processor.setUnitFactors(std::stod(argv[4]), 1.0);

    if (!kelvor::probe::readSamples(argv[1], [&processor](uint64_t t, double v) { processor.addSample(t, v); })) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }

    kelvor::probe::writeProbeOutput(processor, argv[2]);
    return 0;
}
