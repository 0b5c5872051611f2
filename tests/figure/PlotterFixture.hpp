#pragma once

#include "figure/HTMLFigurePlotter.hpp"
#include "figure/SVGPlotPlotter.hpp"
#include "model/DeviceTestSupport.hpp"
#include "model/SignalProps.hpp"
#include "ui/LayoutTestSession.hpp"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace kelvor::test {

inline const std::filesystem::path shippedResources = std::filesystem::path(KELVOR_SOURCE_DIR) / "resources";

// A plotter figure "t1plot" of 1000 x 400 pixels in a session with the shipped configuration and signal
// properties; with a connection its instrument is the simulator's, else a KX2 "dev1234" with 4 demodulators.
struct PlotterFixture {
    explicit PlotterFixture(DAQConnection* connection = nullptr, const std::string& serial = "dev1234")
        : session("", connection != nullptr ? readDeviceReadings(*connection, serial)
                                            : readingsOf("KX2LI", "", units("demods", 4)),
                  shippedResources, connection),
          props(shippedResources / "qoSignalProps.xml") {
        session.rules.signalProps = OptionalService<SignalProps>(&props);
        figure = std::make_shared<impl::HTMLFigurePlotter>("t1plot", "string", "t1", session.context.page,
                                                           session.context.instrument);
        figure->registerId();
        figure->init();
        figure->resize(1000, 400);
        session.pass();
    }

    impl::SVGPlotPlotter& plot() const { return figure->getPlotterPlot(); }

    // A value written by the page, delivered by the next update passes (a handler's own writes take one
    // more pass each).
    template <class Value>
    void write(const std::string& path, Value value) {
        session.subscription.set(path, value);
        for (int i = 0; i < 3; ++i) {
            session.pass();
        }
    }

    void show(const std::string& selection) {
        write("/local/t1plot/signalselect", selection);
        write("/local/t1plot/presetchanged", int64_t{1});
    }

    std::string selection() { return session.subscription.getString("/local/t1plot/signalselect"); }

    std::string render() {
        ResponseChunkList chunks;
        figure->renderIfChanged(chunks.addChunk(), chunks);
        std::ostringstream answer;
        chunks.writeTo(answer, nullptr);
        return answer.str();
    }

    LayoutTestSession session;
    SignalProps props;
    std::shared_ptr<impl::HTMLFigurePlotter> figure;
};

}  // namespace kelvor::test
