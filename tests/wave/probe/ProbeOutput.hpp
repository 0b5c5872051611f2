#pragma once

#include "wave/DataProcessorBase.hpp"

#include <iostream>
#include <string>

namespace kelvor::probe {

// The processor's text export for "text"; otherwise its render, inside one element for xml.etree.
inline void writeProbeOutput(DataProcessorBase& processor, const std::string& mode) {
    if (mode == "text") {
        processor.writeText(std::cout);
        return;
    }
    std::cout << "<g>";
    processor.render(std::cout);
    std::cout << "</g>\n";
}

}  // namespace kelvor::probe
