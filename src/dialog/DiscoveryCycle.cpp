/*
 * Runs one round of server discovery: it sends a request over UDP from each local address to each
 * configured port and gathers the answers until a deadline or a stop. `runDiscoveryCycle` owns the
 * event loop, the entry budget and the sockets, and each socket object rearms its own receive and
 * keeps the servers it heard from. Handlers run just while that function turns the loop, on its
 * own thread, so the shared budget needs no lock. At the end the answers are copied out, the
 * sockets closed and the loop drained before the locals go away.
 */
#include "dialog/DiscoveryCycle.hpp"

#include "base/Logging.hpp"
#include "dialog/DiscoveryLimits.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/property_tree/ptree.hpp>

#include <array>
#include <memory>

namespace kelvor {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

bool isLoopback(const asio::ip::address& address) {
    return address.is_loopback();
}

// One UDP socket of one cycle, bound to one local address and sending to one port.
class MulticastDiscoveryInterface : public std::enable_shared_from_this<MulticastDiscoveryInterface> {
public:
    // Port 0 lets the system pick a free local port. The request and the budget are kept by
    // reference, so both must outlive the last handler of this socket.
    MulticastDiscoveryInterface(asio::io_context& io, const asio::ip::address& address,
                                const DiscoveryRequest& cycleRequest, DiscoveryBudget& cycleBudget)
        : socket(io), local(address, 0), request(cycleRequest), budget(cycleBudget) {}

    // False when the socket could not be set up; the error is logged.
    bool open() {
        // Each step runs only while `error` is clear, so the first failure reaches the check below
        // unchanged.
        boost::system::error_code error;
        socket.open(local.protocol(), error);
        if (!error) {
            socket.set_option(udp::socket::reuse_address(true), error);
        }
        if (!error) {
            socket.bind(local, error);
        }
        if (!error && local.address().is_v4() && !isLoopback(local.address())) {
            // Multicast leaves through the adapter this socket stands for, not the default route's.
            socket.set_option(asio::ip::multicast::outbound_interface(local.address().to_v4()), error);
        }
        if (error) {
            QO_LOG(logging::error) << "Failed to bind socket for discovery on interface " << local << ": "
                                   << error.message();
            boost::system::error_code ignored;
            socket.close(ignored);
            return false;
        }
        // Receiving starts before the request is sent. It calls `shared_from_this`, so the object
        // must already be owned by a shared pointer.
        startReceive();
        return true;
    }

    // A failed send is just logged: the socket stays open and counts as part of the cycle.
    void sendRequest(std::uint16_t port) {
        received.clear();
        const auto destination = isLoopback(local.address())
                                     ? asio::ip::make_address(DiscoveryLimits::loopbackDestination)
                                     : asio::ip::make_address(DiscoveryLimits::multicastGroup);
        boost::system::error_code error;
        socket.send_to(asio::buffer(request.toJson()), udp::endpoint(destination, port), 0, error);
        if (error) {
            QO_LOG(logging::warning) << "Failed to send discovery request: " << error.message();
        }
    }

    void close() {
        boost::system::error_code ignored;
        socket.close(ignored);
    }

    InterfaceAnswers answers() const { return {isLoopback(local.address()), received}; }

private:
    void startReceive() {
        // The handler owns a reference to this object, which keeps `buffer` and `sender` valid
        // while the receive is pending.
        socket.async_receive_from(
            asio::buffer(buffer), sender,
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                self->handleReceive(error, bytes);
            });
    }

    void handleReceive(const boost::system::error_code& error, std::size_t bytes) {
        // The buffer holds one byte more than an answer may: a datagram that fills it was too long.
        if (error || bytes > DiscoveryLimits::maxAnswerBytes) {
            return;
        }
        if (bytes == 0) {
            QO_LOG(logging::warning) << "Empty discovery message recevied from " << sender.address();
        } else {
            const std::string text(buffer.data(), bytes);
            // A datagram that does not parse costs two log lines, and the socket goes on
            // listening.
            try {
                if (auto answer = readDiscoveryAnswer(text, budget)) {
                    processAnswer(*answer);
                }
            } catch (const boost::property_tree::ptree_error& parseError) {
                QO_LOG(logging::error)
                    << "Error parsing JSON in discovery message: " << loggableText(parseError.what());
                QO_LOG(logging::error) << loggableText(escapeNewlinesInQuotes(text));
            }
        }
        // Rearmed only now, because the next datagram overwrites `buffer` and `sender`, which the
        // steps above read.
        startReceive();
    }

    void processAnswer(DiscoveryAnswer& answer) {
        // The id ties an answer to this cycle's request, so a late answer to another request is
        // dropped.
        if (answer.id != request.id) {
            QO_LOG(logging::warning) << "Received answer with id " << loggableText(answer.id)
                                     << " instead of " << request.id;
            return;
        }
        if (answer.invalidVersion) {
            QO_LOG(logging::error) << "Discovery answer contains invalid version "
                                   << loggableText(*answer.invalidVersion);
        }
        // A version difference is logged but the servers are still taken. An unreadable version
        // counts as 0, so it is also logged as outdated, 0 being below 3.
        if (answer.version < DiscoveryLimits::protocolVersion) {
            QO_LOG(logging::debug) << "Discovery answer sent by an outdated server";
        } else if (answer.version > DiscoveryLimits::protocolVersion) {
            QO_LOG(logging::debug) << "Discovery answer sent by a newer server. Please upgrade client.";
        }
        for (DiscoveryServerEntry& server : answer.servers) {
            // The address the datagram came from replaces whatever addresses the answer listed.
            server.addresses = {sender.address().to_string()};
            received.push_back(std::move(server));
        }
    }

    udp::socket socket;
    udp::endpoint local;
    udp::endpoint sender;
    std::array<char, DiscoveryLimits::maxAnswerBytes + 1> buffer{};
    const DiscoveryRequest& request;
    DiscoveryBudget& budget;
    std::vector<DiscoveryServerEntry> received;
};

}  // namespace

DiscoverySettings DiscoverySettings::standard(std::uint32_t addressClassMask,
                                              std::vector<std::uint16_t> ports) {
    return {addressClassMask, std::move(ports), DiscoveryLimits::cycleTimeout, DiscoveryLimits::cyclePause,
            listLocalAddresses};
}

std::vector<DiscoveryServerEntry> collectCycleServers(std::vector<InterfaceAnswers> answers) {
    std::vector<DiscoveryServerEntry> servers;
    for (InterfaceAnswers& answer : answers) {
        // Taken anew for each batch, since an insert can invalidate iterators. Batches [b],
        // loopback [a1, a2] and [c] give a1, a2, b, c; a second loopback batch would land in front
        // of a1.
        auto at = answer.loopback ? servers.begin() : servers.end();
        servers.insert(at, std::make_move_iterator(answer.servers.begin()),
                       std::make_move_iterator(answer.servers.end()));
    }
    return servers;
}

// An empty list means that the cycle ran and nobody answered, while no value means that there was
// no address or a stop came, so callers can tell the two apart.
std::optional<std::vector<DiscoveryServerEntry>> runDiscoveryCycle(
    const DiscoverySettings& settings, const DiscoveryRequest& request,
    const std::function<bool()>& stopRequested) {
    const auto addresses = settings.listAddresses(settings.addressClassMask, listLoopback);
    if (addresses.empty()) {
        QO_LOG(logging::debug) << "No local adresses to discover on";
        return std::nullopt;
    }
    // Every text is read before any socket opens: a bad one ends the cycle with nothing left pending.
    std::vector<std::pair<asio::ip::address, std::string>> localAddresses;
    for (const auto& [addressClass, text] : addresses) {
        localAddresses.emplace_back(asio::ip::make_address(text), text);
    }
    // Declared before the sockets and the timer, which use it, so that it is destroyed after them.
    asio::io_context io;
    DiscoveryBudget budget = DiscoveryBudget::perCycle();
    std::vector<std::shared_ptr<MulticastDiscoveryInterface>> interfaces;
    for (const auto& [address, text] : localAddresses) {
        // One socket per pair of address and port: two addresses and three ports make up to six
        // sockets.
        for (std::uint16_t port : settings.ports) {
            auto interface = std::make_shared<MulticastDiscoveryInterface>(io, address, request, budget);
            if (!interface->open()) {
                QO_LOG(logging::debug) << "Discovery interface " << text << " not connected";
                continue;
            }
            interface->sendRequest(port);
            interfaces.push_back(std::move(interface));
        }
    }

    bool cycleDone = false;
    asio::steady_timer deadline(io, settings.cycleTimeout);
    // The handler writes to a local variable by reference, so it has to run or be dropped before
    // this function returns.
    deadline.async_wait([&cycleDone](const boost::system::error_code& error) {
        if (error && error != asio::error::operation_aborted) {
            QO_LOG(logging::error) << "Timeout error : " << error.message() << " (" << error.category().name()
                                   << ":" << error.value() << ")";
        }
        cycleDone = true;
    });
    bool stopped = false;
    while (!cycleDone && !(stopped = stopRequested())) {
        // A context that has run out of work stays stopped until it is restarted. The turn below
        // ends after one handler or 100 ms, which bounds the wait between two stop checks.
        io.restart();
        io.run_one_for(DiscoveryLimits::turnSleep);
    }
    if (stopped) {
        // Makes the timer's handler ready with operation_aborted, so that the final poll can run
        // it without waiting for the deadline.
        deadline.cancel();
    }

    std::vector<InterfaceAnswers> answers;
    for (const auto& interface : interfaces) {
        answers.push_back(interface->answers());
        interface->close();
    }
    // Lets the cancelled receives finish, so that no handler outlives the cycle.
    io.restart();
    // Runs what is ready without blocking. The closed sockets' receives report an error, on which
    // `handleReceive` returns without starting another.
    io.poll();
    if (stopped) {
        return std::nullopt;
    }
    return collectCycleServers(std::move(answers));
}

}  // namespace kelvor
