#pragma once

#include "PlotterFixture.hpp"
#include "daq/DAQConnection.hpp"
#include "figure/HTMLFigureScope.hpp"
#include "node/Data.hpp"
#include "support/SimulatedDataServer.hpp"
#include "wave/SVGPlotScope.hpp"

#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace kelvor::test {

// A simulator with one instrument "dev1234" of the type (and options), connected.
struct ScopeSimulator {
    explicit ScopeSimulator(const std::string& type)
        : server({"--device", type + "@dev1234"}), connection("127.0.0.1", server.port(), QO_API_LEVEL_5) {
        connection.connect();
    }

    SimulatedDataServer server;
    DAQConnection connection;
};

// A scope figure "t1scope" of 1000 x 400 pixels on the simulator's dev1234 with the shipped configuration;
// the simulator's shots arrive while its scope is enabled.
struct ScopeFigureFixture : ScopeSimulator, FigureSession {
    explicit ScopeFigureFixture(const std::string& type = "JXRLI:DIG")
        : ScopeSimulator(type), FigureSession("t1scope", &connection, "dev1234") {
        figure = std::make_shared<impl::HTMLFigureScope>("t1scope", "string", "t1", session.context.page,
                                                         session.context.instrument);
        figure->registerId();
        figure->init();
        figure->resize(1000, 400);
        passes();
    }

    // Update passes with the data server's answers in between.
    void passes(int count = 6) {
        for (int i = 0; i < count; ++i) {
            connection.poll(0.02, 10, session.tree, 0, 1);
            session.pass();
        }
    }

    template <class Value>
    void set(const std::string& path, Value value) {
        session.subscription.set(path, value);
        passes();
    }

    int64_t integer(const std::string& path) { return session.subscription.getInt(path); }
    double number(const std::string& path) { return session.subscription.getDouble(path); }
    std::string text(const std::string& path) { return session.subscription.getString(path); }

    // A value the instrument reports, also one it would not take from a client; newer than anything the
    // simulator reports of the node.
    void report(const std::string& path, int64_t value) { reportSample<CoreInteger>(path, value); }
    void report(const std::string& path, double value) { reportSample<CoreDouble>(path, value); }

    template <class Sample, class Value>
    void reportSample(const std::string& path, Value value) {
        const uint64_t timestamp = (uint64_t{1} << 62) + ++reports;
        auto node = boost::make_shared<qoData<Sample>>(1);
        node->addChunks(1);
        node->lastDataChunk().data.push_back(Sample{timestamp, value});
        node->setLastChunkTimestamp(timestamp);
        session.tree[path] = node;
        session.pass();
    }

    impl::SVGPlotScope& plot() const { return figure->getScopePlot(); }

    std::shared_ptr<impl::HTMLFigureScope> figure;
    uint64_t reports = 0;
};

}  // namespace kelvor::test
