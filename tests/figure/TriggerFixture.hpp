/*
 * Sets up a trigger figure in a session that has a recording module, and gives tests short ways to
 * its plot, its paths and its results. The constructor makes the figure, registers it, initialises
 * and sizes it, then runs a few passes, so a test starts on a figure that has settled. A test then
 * fills the module through putRecords and calls render() to see what the figure makes of it. The
 * results lie in the module until replaced, so a second putRecords takes the place of the first.
 */
#pragma once

#include "ZoomFFTFixture.hpp"
#include "figure/HTMLFigureTrigger.hpp"
#include "figure/SVGPlotTrigger.hpp"
#include "node/Samples.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::test {

// A trigger figure "t7swtrig" of 1000 x 400 pixels on the simulator's "dev1001", its module a recording
// one whose results the test fills.
struct TriggerFixture : SimulatorLink, FigureSession {
    static constexpr const char* kModule = "/module/t7swtrig/trigger";

    TriggerFixture() : FigureSession("t7swtrig", &connection, "dev1001", "", &modules) {
        figure = std::make_shared<impl::HTMLFigureTrigger>("t7swtrig", "string", "t7", session.context.page,
                                                           session.context.instrument);
        figure->registerId();
        figure->init();
        figure->resize(1000, 400);
        // Several passes, since what one pass delivers can lead to writes that reach their
        // listeners in the next.
        for (int i = 0; i < 3; ++i) {
            session.pass();
        }
    }

    RecordingModule& module() { return *modules.made.at(kModule); }
    impl::SVGPlotTrigger& plot() const { return figure->getTriggerPlot(); }
    std::string local(const std::string& name) const { return "/local/t7swtrig/" + name; }
    std::string setting(const std::string& name) const { return std::string(kModule) + "/0/" + name; }
    std::string render() { return FigureSession::render(*figure); }

    // Records of demodulator 0's R, one chunk each: samples 100 ticks apart around their trigger, and a
    // history entry per record with its status and colour.
    void putRecords(const std::vector<uint32_t>& statuses) {
        auto records = boost::make_shared<qoData<qoDemodSample>>(1);
        auto history = boost::make_shared<qoData<qoWaveProperty>>(1);
        records->clockBase = 1.0 / 60e6;
        for (std::size_t k = 0; k < statuses.size(); ++k) {
            // Triggers lie 1000000 ticks apart and a record reaches 200 ticks to either side, so
            // records do not overlap; the first runs from 999800 to 1000200.
            const uint64_t trigger = 1000000 * (k + 1);
            records->addChunks(1);
            records->lastDataChunk().trigger = trigger;
            for (int i = -2; i <= 2; ++i) {
                qoDemodSample sample;
                // For a negative i the cast wraps and the unsigned sum wraps back: i = -2 gives
                // trigger - 200.
                sample.timestamp = trigger + static_cast<uint64_t>(100 * i);
                sample.x = 0.1 * static_cast<double>(i + 3);
                sample.y = 0.0;
                records->lastDataChunk().data.push_back(sample);
            }
            history->addChunks(1);
            qoWaveProperty entry;
            entry.status = statuses[k];
            // The low bits count from 1, so each record has its own colour and a test can tell
            // whose colour was drawn.
            entry.color = 0xFF000000U | static_cast<uint32_t>(k + 1);
            history->lastDataChunk().data.push_back(entry);
        }
        module().results["/dev1001/demods/0/sample"] = records;
        module().results["/history"] = history;
    }

    RecordingModules modules;
    // Declared after the modules, so this reference to the figure is released before they are
    // destroyed.
    std::shared_ptr<impl::HTMLFigureTrigger> figure;
};

}  // namespace kelvor::test
