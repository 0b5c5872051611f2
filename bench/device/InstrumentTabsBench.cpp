/*
 * Measures how long a page full of controls takes to react when many of its nodes change at once.
 * The set-up builds the page, adds the table entries its readings may lack, constructs and
 * initialises the tabs, and settles the table, all before the timing. Each timed iteration then
 * writes a new value to the listed paths and runs one pass. Page, tabs and path list are shared by
 * all iterations, so only the values differ between them.
 */
#include "DevicePageTable.hpp"
#include "device/HTMLInputCtrl.hpp"
#include "device/HTMLTabAux.hpp"
#include "device/HTMLTabLockin.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace kelvor::test {
namespace {

// One update pass of a JXR page with the handler, the lock-in tab, four aux output tabs and the input
// controls, while 50 of the nodes they follow change: time constants, phases, usage marks, amplitudes,
// aux offsets and input ranges.
void BM_InstrumentTabsPass(benchmark::State& state) {
    DevicePage page(readingsOf("JXRLI", "RQ\nPID",
                               joined({selectableDemods(8), units("oscs", 4), units("sigins", 2), units("sigouts", 2),
                                       units("auxouts", 4), units("pids", 4)})));
    for (int demod = 0; demod < 8; ++demod) {
        const std::string n = std::to_string(demod);
        for (const std::string& control :
             {"/dev1234/demods/" + n + "/oscselect", "/dev1234/demods/" + n + "/harmonic",
              "/dev1234/demods/" + n + "/phaseshift", "/dev1234/demods/" + n + "/sinc", "/local/phase/" + n + "/auto",
              "/dev1234/demods/" + n + "/adcselect", "/dev1234/demods/" + n + "/order",
              "/dev1234/demods/" + n + "/enable", "/dev1234/demods/" + n + "/rate"}) {
            // The result is discarded: the index is there to make the entry exist, without giving
            // it a value. Nine paths for each of eight demodulators make 72 entries, in place
            // before the tabs are built.
            page.table.entries[control];
        }
    }
    for (int osc = 0; osc < 4; ++osc) {
        page.table.entries["/dev1234/oscs/" + std::to_string(osc) + "/freq"];
    }
    // Held by their common base so that one loop can initialise all three kinds. Declared after
    // the page, the tabs are destroyed before it.
    std::vector<std::shared_ptr<HTMLObjectBase>> tabs;
    tabs.push_back(std::make_shared<detail::HTMLTabLockin>("lockin", "", "", page.context.page, page.context.instrument));
    for (int aux = 0; aux < 4; ++aux) {
        tabs.push_back(std::make_shared<detail::HTMLTabAux>("aux" + std::to_string(aux), "", "", page.context.page,
                                                            page.context.instrument));
    }
    for (int input = 0; input < 2; ++input) {
        tabs.push_back(std::make_shared<detail::HTMLSigInCtrl>("sigin" + std::to_string(input), "", "",
                                                               page.context.page, page.services.device));
    }
    for (const auto& tab : tabs) {
        tab->init();
    }
    // Lets the changes from the init calls run out, so the first timed pass handles just the 50
    // changes below.
    page.table.settle();
    // Five paths for each of 8 demodulators, one for each of 4 aux outputs and 4 oscillators, and
    // two input ranges: 40 + 4 + 4 + 2 = 50. The list is built once, so that no string building is
    // timed.
    std::vector<std::string> changing;
    for (int demod = 0; demod < 8; ++demod) {
        const std::string n = std::to_string(demod);
        changing.push_back("/dev1234/demods/" + n + "/timeconstant");
        changing.push_back("/dev1234/demods/" + n + "/phaseshift");
        changing.push_back("/local/demods/" + n + "/demodusage");
        changing.push_back("/dev1234/sigouts/0/amplitudes/" + n);
        changing.push_back("/dev1234/sigouts/1/amplitudes/" + n);
    }
    for (int aux = 0; aux < 4; ++aux) {
        changing.push_back("/dev1234/auxouts/" + std::to_string(aux) + "/offset");
    }
    for (int osc = 0; osc < 4; ++osc) {
        changing.push_back("/local/oscs/" + std::to_string(osc) + "/oscusage");
    }
    changing.push_back("/dev1234/sigins/0/range");
    changing.push_back("/dev1234/sigins/1/range");
    double value = 0.0;
    for (auto _ : state) {
        // Alternates 0.01, 0.0, 0.01, so each iteration writes something other than the one
        // before; repeated equal values might leave the pass nothing to do.
        value = value == 0.0 ? 0.01 : 0.0;
        for (const std::string& path : changing) {
            // The 12 usage paths take integers, 4 when value is 0.01 and 0 when it is 0.0; the
            // other 38 take the double itself.
            if (path.ends_with("usage")) {
                page.table.instrument(path, value == 0.0 ? int64_t{0} : int64_t{4});
            } else {
                page.table.instrument(path, value);
            }
        }
        // One pass for all 50 writes, not a settle, so the figure is the cost of a single turn,
        // with the writes themselves included.
        page.table.pass();
    }
    state.counters["changing_nodes"] = static_cast<double>(changing.size());
}
BENCHMARK(BM_InstrumentTabsPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor::test
