#pragma once

#include "device/HTMLTabPwaBase.hpp"

namespace kelvor::detail {

// One output PWA unit of the instrument: the analysis of a demodulator signal over its oscillator's
// period, shown over phase or time or as a spectrum. Everything but the names is the shared PWA tab.
class HTMLTabOutPWA : public HTMLTabPwaBase {
public:
    HTMLTabOutPWA(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, InstrumentServices instrument)
        : HTMLTabPwaBase("PWA", "OutPWA", "outputpwas", outputPwaNames(), elementId, format, parentElementId,
                         pageServices, instrument, false) {}
};

}  // namespace kelvor::detail
