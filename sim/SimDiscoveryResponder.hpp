#pragma once

#include "sim/SimServerModel.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

// How the responder misbehaves, set by a test over the control channel.
enum class SimDiscoveryFault { none, wrongId, version2, version4, oversize, notJson, silence };

// Parses "none", "wrongid", "version2", "version4", "oversize", "notjson", "silence"; raises
// std::invalid_argument otherwise.
SimDiscoveryFault parseDiscoveryFault(const std::string& name);

// Answers discovery requests on 127.0.0.1 and on the multicast group, each with one answer naming this
// data server (its first TCP port) and its instruments, sent to the request's source. Requests from other
// computers are not answered.
class SimDiscoveryResponder {
public:
    SimDiscoveryResponder(boost::asio::io_context& io, SimServerModel& model, std::uint16_t tcpPort);

    // Binds the loopback socket (raises boost::system::system_error when the port is taken) and, where the
    // system allows, joins the multicast group on the adapter of the given address.
    void start(std::uint16_t udpPort, const std::string& groupInterface);
    void setFault(SimDiscoveryFault newFault) { fault = newFault; }

    // The answer to a request text; empty when no answer goes out.
    std::string answerFor(const std::string& request) const;

private:
    struct Socket {
        explicit Socket(boost::asio::io_context& io) : socket(io) {}
        boost::asio::ip::udp::socket socket;
        boost::asio::ip::udp::endpoint sender;
        std::array<char, 65536> buffer{};
    };

    void receive(const std::shared_ptr<Socket>& socket);

    boost::asio::io_context& io;
    SimServerModel& model;
    std::uint16_t tcpPort;
    SimDiscoveryFault fault = SimDiscoveryFault::none;
    std::vector<std::shared_ptr<Socket>> sockets;
};

}  // namespace kelvor
