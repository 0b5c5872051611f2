/*
 * Drives a zoomFFT figure against a simulated data server, with recording modules in place of
 * working ones. What the figure sets or subscribes to ends up in the module's maps and lists,
 * where a test reads it. Data goes the other way too: putSpectrum fills the module's result tree,
 * and reportDouble puts an instrument value into the session's tree and runs passes. Base order
 * matters: SimulatorLink comes first, so the connection is up before FigureSession receives its
 * address.
 */
#pragma once

#include "PlotterFixture.hpp"
#include "daq/DAQConnection.hpp"
#include "support/SimulatedDataServer.hpp"
#include "figure/HTMLFigureZoomFFT.hpp"
#include "figure/SVGPlotZoomFFT.hpp"
#include "model/ModuleRun.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/ZoomFFTWave.hpp"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::test {

// A zoomFFT module as the figure sees it: it records what the figure asks and holds a result tree that
// the test fills.
struct RecordingModule : ModuleRun {
    explicit RecordingModule(std::string path) : modulePath(std::move(path)) {}

    std::optional<std::string> set(const std::string& path, const std::string& value) override {
        texts[path] = value;
        return std::nullopt;
    }
    // Both numeric overloads write to the same map, so a test finds a whole number such as 5 as
    // 5.0. A later set of the same path replaces the earlier value.
    std::optional<std::string> set(const std::string& path, double value) override {
        numbers[path] = value;
        return std::nullopt;
    }
    std::optional<std::string> set(const std::string& path, int64_t value) override {
        numbers[path] = static_cast<double>(value);
        return std::nullopt;
    }
    void get(const std::string& /*path*/, DAQNodeTree& /*tree*/) override {}
    void read(std::vector<std::string>& /*changedPaths*/) override {}
    DAQNodeTree& getNodeTree() override { return results; }
    // Strips the module's own path as a plain text prefix and keeps the slash after it: for
    // "/module/t5zfft/zoomFFT", the path "/module/t5zfft/zoomFFT/a" becomes "/a". Other paths come
    // back unchanged.
    std::string removeModulePath(const std::string& path) const override {
        return path.starts_with(modulePath) ? path.substr(modulePath.size()) : path;
    }
    void start() override { threadRunning = true; }
    void stop() override { threadRunning = false; }
    bool stopped() override { return !threadRunning; }
    // A run lasts until finish() is called, since nothing here ends it by itself. This flag is
    // separate from the one start() and stop() switch, and the run count is kept across finishes.
    void execute() override {
        ++runs;
        running = true;
    }
    void finish() override { running = false; }
    bool finished() override { return !running; }
    double progress() override { return 0.5; }
    void subscribe(const std::string& path) override { subscribed.push_back(path); }
    void unsubscribe(const std::string& path) override { unsubscribed.push_back(path); }
    void save(const std::string& fileName) override { savedAs.push_back(fileName); }
    void setWaveProperties(const std::string& /*path*/, const std::vector<qoWaveProperty>& /*properties*/) override {}

    // A spectrum of the node "/dev1001/demods/<d>/sample": r = values, grid 0, 1, 2 ... Hz, filter gains.
    void putSpectrum(int demod, const std::vector<double>& values, uint64_t timestamp,
                     const std::vector<double>& filter = {}) {
        CoreSpectrumWave spectrum(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            spectrum.getSignal("grid")[i] = static_cast<double>(i);
            spectrum.getSignal("r")[i] = values[i];
            // No filter means a gain of 1.0 in every bin. A filter that is given needs at least as
            // many entries as values, since the index is not checked.
            spectrum.getSignal("filter")[i] = filter.empty() ? 1.0 : filter[i];
        }
        spectrum.timestamp = timestamp;
        spectrum.rate = 1000.0;
        spectrum.resolution = 1.0;
        spectrum.center = 100e3;
        spectrum.aliasingreject = 42.0;
        auto node = boost::make_shared<qoData<CoreSpectrumWave>>(1);
        node->addChunks(1);
        node->lastDataChunk().data.push_back(spectrum);
        results["/dev1001/demods/" + std::to_string(demod) + "/sample"] = node;
    }

    const std::string modulePath;
    DAQNodeTree results;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
    std::vector<std::string> subscribed;
    std::vector<std::string> unsubscribed;
    std::vector<std::string> savedAs;
    int runs = 0;
    bool running = false;
    bool threadRunning = false;
};

// The session's modules: makes recording modules, one per path.
struct RecordingModules : ModuleDirectory {
    std::shared_ptr<ModuleParameters> findModule(const std::string& modulePath) const override {
        const auto found = made.find(modulePath);
        return found == made.end() ? nullptr : found->second;
    }
    std::vector<std::shared_ptr<ModuleParameters>> runningModules() override { return {}; }
    // A path can be taken once until releaseModuleRun() erases it; a second request before that
    // throws. The stored pointer and the returned one share one module, so a test sees what the
    // figure did to it.
    std::shared_ptr<ModuleRun> createModuleRun(const std::string& modulePath) override {
        if (made.contains(modulePath)) {
            throw std::runtime_error("taken");
        }
        return made[modulePath] = std::make_shared<RecordingModule>(modulePath);
    }
    // Erasing drops the directory's share only; a module still held elsewhere lives on. The path
    // is recorded even if no module was made for it.
    void releaseModuleRun(const std::string& modulePath) override {
        released.push_back(modulePath);
        made.erase(modulePath);
    }

    std::map<std::string, std::shared_ptr<RecordingModule>> made;
    std::vector<std::string> released;
};

// The simulator and a connection to it, made before the session that reads the instrument through it.
struct SimulatorLink {
    SimulatorLink() { connection.connect(); }

    // The server is declared first because the connection's initializer asks it for its port.
    SimulatedDataServer server;
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
};

// A spectrum figure "t5zfft" of 1000 x 400 pixels on the simulator's "dev1001".
struct ZoomFFTFixture : SimulatorLink, FigureSession {
    ZoomFFTFixture() : FigureSession("t5zfft", &connection, "dev1001", "", &modules) {
        figure = std::make_shared<impl::HTMLFigureZoomFFT>("t5zfft", "string", "t5", session.context.page,
                                                           session.context.instrument);
        figure->registerId();
        figure->init();
        figure->resize(1000, 400);
        session.pass();
    }

    // Throws std::out_of_range when the figure's module is not created yet or already released.
    RecordingModule& module() { return *modules.made.at("/module/t5zfft/zoomFFT"); }
    // A value the instrument reports for the node, newer than anything the simulator reports of it.
    void reportDouble(const std::string& path, double value) {
        // Starts at 2^62 + 1 and grows by one per report, so a later report is also newer than an
        // earlier one.
        const uint64_t timestamp = (uint64_t{1} << 62) + ++reports;
        auto node = boost::make_shared<qoData<CoreDouble>>(1);
        node->addChunks(1);
        node->lastDataChunk().data.push_back(CoreDouble{timestamp, value});
        node->setLastChunkTimestamp(timestamp);
        session.tree[path] = node;
        for (int i = 0; i < 3; ++i) {
            session.pass();
        }
    }
    impl::SVGPlotZoomFFT& plot() const { return figure->getZoomFFTPlot(); }
    std::string local(const std::string& name) const { return "/local/t5zfft/" + name; }
    // The base must be named here, as this overload hides FigureSession::render inside the
    // fixture.
    std::string render() { return FigureSession::render(*figure); }

    RecordingModules modules;
    std::shared_ptr<impl::HTMLFigureZoomFFT> figure;
    uint64_t reports = 0;
};

}  // namespace kelvor::test
