#pragma once

#include "figure/HTMLFigurePlotter.hpp"
#include "figure/SVGPlotPlotter.hpp"
#include "model/DeviceTestSupport.hpp"
#include "model/LocalParameters.hpp"
#include "model/SignalProps.hpp"
#include "node/Data.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/LayoutTestSession.hpp"
#include "wave/MathListener.hpp"

#include <boost/make_shared.hpp>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {

inline const std::filesystem::path shippedResources = sourceDir() / "resources";

// A demodulator node of 1 ms ticks: sample i at ticks[i] with X = R = values[i].
inline boost::shared_ptr<qoData<qoDemodSample>> demodNode(const std::vector<uint64_t>& ticks,
                                                          const std::vector<double>& values) {
    auto node = boost::make_shared<qoData<qoDemodSample>>(1);
    node->clockBase = 1e-3;
    node->addChunks(1);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        qoDemodSample sample;
        sample.timestamp = ticks[i];
        sample.x = values.at(i);
        sample.y = 0.0;
        node->lastDataChunk().data.push_back(sample);
    }
    node->setLastChunkTimestamp(ticks.back());
    return node;
}

inline boost::shared_ptr<qoData<qoDemodSample>> demodNode(const std::vector<uint64_t>& ticks, double value) {
    return demodNode(ticks, std::vector<double>(ticks.size(), value));
}

// A session for a figure "<id>" with the shipped signal properties and the shipped configuration, or one of
// the given rules; with a connection its instrument is the simulator's, else a KX2 "dev1234" with 4
// demodulators. What the page writes reaches the figure through the update passes.
struct FigureSession {
    FigureSession(std::string figureId, DAQConnection* connection, const std::string& serial,
                  const std::string& configRules = "", ModuleDirectory* modules = nullptr)
        : session(configRules,
                  connection != nullptr ? readDeviceReadings(*connection, serial)
                                        : readingsOf("KX2LI", "", units("demods", 4)),
                  configRules.empty() ? shippedResources : std::filesystem::path(), connection, modules),
          props(shippedResources / "qoSignalProps.xml"),
          id(std::move(figureId)) {
        session.rules.signalProps = OptionalService<SignalProps>(&props);
    }

    // A value written by the page, delivered by the next update passes (a handler's own writes take one
    // more pass each).
    template <class Value>
    void write(const std::string& path, Value value) {
        session.subscription.set(path, value);
        for (int i = 0; i < 3; ++i) {
            session.pass();
        }
    }

    // The page's list of signals, as the preset control passes it on.
    void show(const std::string& selection) {
        write("/local/" + id + "/signalselect", selection);
        write("/local/" + id + "/presetchanged", int64_t{1});
    }

    static std::string render(HTMLObjectBase& figure) {
        ResponseChunkList chunks;
        figure.renderIfChanged(chunks.addChunk(), chunks);
        std::ostringstream answer;
        chunks.writeTo(answer, nullptr);
        return answer.str();
    }

    LayoutTestSession session;
    SignalProps props;
    const std::string id;
};

// A plotter figure "t1plot" of 1000 x 400 pixels.
struct PlotterFixture : FigureSession {
    explicit PlotterFixture(DAQConnection* connection = nullptr, const std::string& serial = "dev1234")
        : FigureSession("t1plot", connection, serial) {
        figure = std::make_shared<impl::HTMLFigurePlotter>("t1plot", "string", "t1", session.context.page,
                                                           session.context.instrument);
        figure->registerId();
        figure->init();
        figure->resize(1000, 400);
        session.pass();
    }

    impl::SVGPlotPlotter& plot() const { return figure->getPlotterPlot(); }

    std::string selection() { return session.subscription.getString("/local/t1plot/signalselect"); }

    std::string render() { return FigureSession::render(*figure); }

    std::shared_ptr<impl::HTMLFigurePlotter> figure;
};

}  // namespace kelvor::test
