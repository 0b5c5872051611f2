// Prints one update answer holding the x and y axis fragments of a plot for a window given on the command
// line, framed as the session frames every answer.
#include "AxisFixture.hpp"
#include "session/UpdateAnswer.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using kelvor::test::AxisFixture;
    if (argc != 4 && argc != 6) {
        std::cerr << "usage: kelvor_axis_fragments <linear|log|db> <start> <end> [<y start> <y end>]\n";
        return 2;
    }
    const std::string kind = argv[1];
    const kelvor::mapping_enum mapping = kind == "log"  ? kelvor::mappingLog
                                         : kind == "db" ? kelvor::mappingDb
                                                        : kelvor::mappingLinear;
    AxisFixture plot;
    plot.x.label = "Frequency";
    plot.x.unit = "Hz";
    plot.y.label = "Amplitude";
    plot.y.unit = "V";
    AxisFixture::setWindow(plot.x, std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr), mapping);
    AxisFixture::setWindow(plot.y, argc == 6 ? std::strtod(argv[4], nullptr) : -1.0,
                           argc == 6 ? std::strtod(argv[5], nullptr) : 1.0, mapping);
    std::cout << kelvor::kUpdateAnswerHead << AxisFixture::render(*plot.xAxis)
              << AxisFixture::render(*plot.yAxis) << kelvor::kUpdateAnswerTail;
    return 0;
}
