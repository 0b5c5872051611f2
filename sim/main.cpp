/*
 * Starts the simulated data server and runs it until a signal or, if asked for, the end of
 * standard input. main() parses the options, sets up logging and turns exceptions into exit code
 * 1. run() claims the instance names, builds the model, starts the data, discovery and control
 * servers in that order, and then hands the thread to the io_context, on which the handlers run.
 */
#include "base/LogSinks.hpp"
#include "base/Logging.hpp"
#include "base/NamedMutex.hpp"
#include "sim/InterfererTone.hpp"
#include "sim/SimControlServer.hpp"
#include "sim/SimDataServer.hpp"
#include "sim/SimDiscoveryResponder.hpp"
#include "sim/SimInstruments.hpp"
#include "sim/SimOptions.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/log/core.hpp>

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

using namespace kelvor;

namespace {

// Null means that the port has no instance name, so run() serves it without claiming one.
const char* instanceName(std::uint16_t port) {
    switch (port) {
        case SimOptions::dataServerPort:
            return SERVER_MUTEX;
        case SimOptions::asyncDataServerPort:
            return ASYNC_SERVER_MUTEX;
        default:
            return nullptr;
    }
}

// Reads standard input until its end and then calls `onEnd`; what it reads is ignored.
class StandardInputWatch {
public:
    // The descriptor object closes what it is given, so it gets a duplicate and the process's own
    // standard input stays open. The pending read refers to `this`: the watch must stay where it
    // was built.
    StandardInputWatch(boost::asio::io_context& io, std::function<void()> onEnd)
        : input_(io, ::dup(STDIN_FILENO)), onEnd_(std::move(onEnd)) {
        readSome();
    }

private:
    void readSome() {
        input_.async_read_some(boost::asio::buffer(scratch_), [this](const boost::system::error_code& error,
                                                                     std::size_t) {
            if (error) {
                // An aborted read means that the watch itself is being closed, not that the input
                // ended.
                if (error != boost::asio::error::operation_aborted) {
                    onEnd_();
                }
                return;
            }
            readSome();
        });
    }

    boost::asio::posix::stream_descriptor input_;
    std::function<void()> onEnd_;
    std::array<char, 256> scratch_{};
};

int run(const SimOptions& options) {
    // Hold the instance name of every well-known port served, as the data server does; a port whose
    // name another data server holds is left to it.
    std::vector<std::unique_ptr<NamedMutex>> names;
    SimServerSettings settings;
    for (std::uint16_t port : options.ports) {
        if (const char* name = instanceName(port)) {
            auto held = std::make_unique<NamedMutex>(name);
            if (!held->acquired()) {
                // A held name is fatal only if the user chose the ports. With the default ports it
                // is skipped, and the others are still served.
                QO_LOG(options.portsGiven ? logging::error : logging::status)
                    << "Another data server holds " << name << "; port " << port << " is left to it.";
                if (options.portsGiven) {
                    return 1;
                }
                continue;
            }
            // Kept in `names` until run() returns, so the claim lasts as long as the ports are
            // served.
            names.push_back(std::move(held));
        }
        settings.ports.push_back(port);
    }
    if (settings.ports.empty()) {
        QO_LOG(logging::error) << "No port left to serve.";
        return 1;
    }
    settings.portFile = options.portFile;
    settings.helloLine = options.helloLine;
    settings.legacy = options.legacy;

    const auto epoch = std::chrono::steady_clock::now();
    auto model = std::make_unique<SimServerModel>(loadDevices(options, findDeviceDirectory(options)),
                                                  options.revision, epoch, options.clockStart);
    if (options.interferer) {
        InterfererTone::setEverywhere(model->tree(), options.interferer->first, options.interferer->second);
    }
    boost::asio::io_context io;
    // The server takes over the model; from here on it is reached through server.model().
    SimDataServer server(io, settings, std::move(model));
    SimControlServer control(io, server);
    std::unique_ptr<SimDiscoveryResponder> discovery;
    try {
        server.start();
        if (options.discoveryPort != 0) {
            // Needs the server started, because it is given the first port actually bound.
            discovery =
                std::make_unique<SimDiscoveryResponder>(io, server.model(), server.boundPorts().front());
            try {
                discovery->start(options.discoveryPort, options.discoveryGroupInterface);
                // Reached only after a successful start, so the control server is never given a
                // responder that the handler below discards.
                control.setDiscovery(discovery.get());
            } catch (const boost::system::system_error& error) {
                // The instruments are served all the same: only discovery is missing.
                QO_LOG(logging::warning)
                    << "No discovery answers on port " << options.discoveryPort << ": " << error.what();
                discovery.reset();
            }
        }
        if (options.controlPort) {
            control.start(*options.controlPort, options.controlPortFile);
        }
    } catch (const boost::system::system_error& error) {
        QO_LOG(logging::error) << "Cannot listen: " << error.what();
        return 1;
    }

    // Shared by the signals and the input watch. It captures the servers and `io` by reference,
    // and these are declared earlier, so they outlive both users.
    auto stop = [&] {
        QO_LOG(logging::status) << "Simulated data server stopping.";
        control.stop();
        server.stop();
        io.stop();
    };
    boost::asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
    // Added separately because the constructor takes at most three signals.
    signals.add(SIGQUIT);
    signals.async_wait([&](const boost::system::error_code& error, int) {
        // An error here means that the wait was cancelled, not that a signal came.
        if (!error) {
            stop();
        }
    });
    std::optional<StandardInputWatch> parentWatch;
    if (options.exitWithStdin) {
        parentWatch.emplace(io, stop);
    }

    std::string ports, devices;
    for (auto port : server.boundPorts()) {
        ports += (ports.empty() ? "" : ", ") + std::to_string(port);
    }
    for (const auto& instrument : server.model().instruments()) {
        devices += (devices.empty() ? "" : ", ") + instrument->serial() + " (" +
                   instrument->identity().deviceType + ")";
    }
    QO_LOG(logging::status) << "Simulated data server listening on 127.0.0.1 port " << ports << " with "
                            << devices << ".";
    // The pending signal wait counts as work, so this does not return for lack of it but only once
    // stop() has called io.stop().
    io.run();
    return 0;
}

// The console always; rotating files only when asked for (a test tool should not fill the disk).
void startLogging(const SimOptions& options) {
    if (options.logPath) {
        logging::initLogging("qoDataServer", options.logPath->string());
    } else {
        logging::detail::addGlobalAttributes();
        logging::detail::addSink(logging::detail::makeConsoleSink(std::clog));
    }
    logging::setLogLevel(options.logLevel);
}

}  // namespace

// Returns 0 after a normal stop or the help text, and 1 on any failure caught here or reported by
// run(). Option errors go to standard error because logging has not started yet.
int main(int argc, char** argv) {
    // A fast stream sends a message of about a megabyte every few milliseconds. Above the default threshold
    // each one is mapped fresh and faults in page by page, which cost the simulator a fifth of its time:
    // kept on the heap, freed messages are used again.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Lets up to 256 MiB of free memory stay at the top of the heap; with a low threshold it would
    // go back to the system and have to be faulted in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    SimOptions options;
    try {
        options = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "qoDataServer: " << error.what() << "\nTry --help.\n";
        return 1;
    }
    // Answered before startLogging(), so asking for help creates no log files.
    if (options.help) {
        std::cout << options.helpText << std::flush;
        return 0;
    }
    // Without this, writing to a pipe or socket whose other end has closed could end the process;
    // now the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    startLogging(options);
    try {
        return run(options);
    } catch (const std::exception& error) {
        QO_LOG(logging::fatal) << "Simulated data server failed: " << error.what();
        return 1;
    }
}
