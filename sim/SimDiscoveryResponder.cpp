/*
 * Answers discovery datagrams so that clients can find the data server and its instruments. start
 * opens a loopback socket and, if possible, a multicast one, and each runs its own receive loop. A
 * datagram from this computer goes through answerFor, which checks the request, applies the armed
 * fault and builds the JSON text; an empty result means nothing is sent. The fault stays in force
 * for every later request until setFault changes it.
 */
#include "sim/SimDiscoveryResponder.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Logging.hpp"
#include "sim/SimInputLimits.hpp"
#include "sim/SimJson.hpp"

#include <boost/asio/ip/multicast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <sstream>
#include <stdexcept>

namespace kelvor {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr const char* multicastGroup = "239.253.1.1";
// A datagram that no client accepts: larger than its receive buffer.
constexpr std::size_t oversizeBytes = 5000;
// The newest API level whose handshake this server takes; a web server connects at the level it is told.
constexpr int answeredApiLevel = 5;

// Whether the address is one of this computer's own: answers never go to another machine.
bool isOwnAddress(const asio::ip::address& address) {
    // Loopback is settled without listing the adapters. Otherwise the sender must equal the IPv4
    // address of some adapter; if the list cannot be read the address counts as foreign and gets
    // no answer.
    if (address.is_loopback()) {
        return true;
    }
    ifaddrs* adapters = nullptr;
    if (::getifaddrs(&adapters) != 0) {
        return false;
    }
    bool own = false;
    for (const ifaddrs* adapter = adapters; adapter != nullptr && !own; adapter = adapter->ifa_next) {
        if (adapter->ifa_addr != nullptr && adapter->ifa_addr->sa_family == AF_INET && address.is_v4()) {
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(adapter->ifa_addr);
            // The adapter's address is in network byte order and to_uint gives host order, hence
            // the conversion.
            own = ntohl(ipv4->sin_addr.s_addr) == address.to_v4().to_uint();
        }
    }
    ::freeifaddrs(adapters);
    return own;
}

// Turns comma-separated text into a JSON array of strings: "a,b" becomes ["a","b"] and empty text
// becomes []. Items are not trimmed, so a space after a comma stays in the item.
std::string splitList(const std::string& commaSeparated) {
    std::string list;
    std::istringstream in(commaSeparated);
    for (std::string item; std::getline(in, item, ',');) {
        list += (list.empty() ? "" : ",") + jsonString(item);
    }
    return "[" + list + "]";
}

}  // namespace

SimDiscoveryFault parseDiscoveryFault(const std::string& name) {
    static const std::pair<const char*, SimDiscoveryFault> names[] = {
        {"none", SimDiscoveryFault::none},         {"wrongid", SimDiscoveryFault::wrongId},
        {"version2", SimDiscoveryFault::version2}, {"version4", SimDiscoveryFault::version4},
        {"oversize", SimDiscoveryFault::oversize}, {"notjson", SimDiscoveryFault::notJson},
        {"silence", SimDiscoveryFault::silence}};
    // The match is exact and case-sensitive: "wrongid" is found, "wrongId" raises.
    for (const auto& [text, fault] : names) {
        if (name == text) {
            return fault;
        }
    }
    throw std::invalid_argument("unknown discovery fault '" + name + "'");
}

SimDiscoveryResponder::SimDiscoveryResponder(asio::io_context& context, SimServerModel& serverModel,
                                             std::uint16_t dataServerPort)
    : io(context), model(serverModel), tcpPort(dataServerPort) {}

void SimDiscoveryResponder::start(std::uint16_t udpPort, const std::string& groupInterface) {
    // Loopback is mandatory, so its open and bind use the throwing overloads. The group socket
    // below uses error codes instead, and its failure costs only multicast.
    auto loopback = std::make_shared<Socket>(io);
    loopback->socket.open(udp::v4());
    loopback->socket.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), udpPort));
    sockets.push_back(loopback);
    receive(loopback);

    // The group socket only takes datagrams sent to the group; a system without multicast keeps loopback.
    auto group = std::make_shared<Socket>(io);
    boost::system::error_code error;
    group->socket.open(udp::v4(), error);
    // Each step runs only if the one before succeeded, so error still holds the first failure when
    // it is logged. On failure the group socket is never stored and closes when this function
    // returns.
    if (!error) {
        group->socket.set_option(udp::socket::reuse_address(true), error);
    }
    if (!error) {
        group->socket.bind(udp::endpoint(asio::ip::make_address(multicastGroup), udpPort), error);
    }
    if (!error) {
        const auto adapter = asio::ip::make_address_v4(groupInterface, error);
        if (!error) {
            group->socket.set_option(
                asio::ip::multicast::join_group(asio::ip::make_address_v4(multicastGroup), adapter), error);
        }
    }
    if (error) {
        QO_LOG(logging::status) << "Discovery answers on 127.0.0.1 only: " << error.message();
        return;
    }
    sockets.push_back(group);
    receive(group);
}

// Keeps one receive pending per socket. The handler's shared pointer keeps the buffer and sender
// alive meanwhile, and the next receive starts only after the answer is sent, since it overwrites
// both.
void SimDiscoveryResponder::receive(const std::shared_ptr<Socket>& socket) {
    socket->socket.async_receive_from(
        asio::buffer(socket->buffer), socket->sender,
        [this, socket](const boost::system::error_code& error, std::size_t bytes) {
            // A cancelled or closed socket ends the loop; after other errors it goes on listening.
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (!error && isOwnAddress(socket->sender.address())) {
                const std::string answer = answerFor(std::string(socket->buffer.data(), bytes));
                if (!answer.empty()) {
                    boost::system::error_code ignored;
                    // A failed send is dropped, because one unreachable client must not stop the
                    // loop.
                    socket->socket.send_to(asio::buffer(answer), socket->sender, 0, ignored);
                }
            }
            receive(socket);
        });
}

std::string SimDiscoveryResponder::answerFor(const std::string& request) const {
    std::string id;
    try {
        boost::property_tree::ptree tree;
        readBoundedJson(request, "a discovery request", tree, SimInputLimits::discoveryRequest);
        // A missing field reads as empty text, so it fails this test just like a foreign request.
        // The check precedes the faults, so even a misbehaving responder stays quiet towards
        // unrelated datagrams.
        if (tree.get<std::string>("request", "") != "qo-discovery-request") {
            return "";
        }
        id = tree.get<std::string>("id", "");
    } catch (const boost::property_tree::ptree_error&) {
        return "";
    }
    // These three faults replace the whole answer. The others reach the default branch and change
    // a single field of a normal answer below: the version or the id.
    switch (fault) {
        case SimDiscoveryFault::silence:
            return "";
        case SimDiscoveryFault::notJson:
            return "this is not JSON";
        case SimDiscoveryFault::oversize:
            return std::string(oversizeBytes, ' ');
        default:
            break;
    }
    const char* version = fault == SimDiscoveryFault::version2   ? "2"
                          : fault == SimDiscoveryFault::version4 ? "4"
                                                                 : "3";
    std::string devices;
    // The comma goes in front of every entry but the first, so no devices gives an empty array.
    for (const auto& device : model.announcedDevices()) {
        devices += std::string(devices.empty() ? "" : ",") + "{\"serial\":" + jsonString(device.serial) +
                   ",\"type\":" + jsonString(device.type) +
                   ",\"interfaces\":" + splitList(device.interfaces) +
                   ",\"connected\":" + jsonString(device.activeInterface) + ",\"available\":" +
                   (device.status == "Connected" || device.status == "Available" ? "true" : "false") +
                   ",\"owner\":\"\",\"status\":" + jsonString(device.status) +
                   ",\"options\":" + jsonString(device.options) + "}";
    }
    // The request's id is echoed so that a client can match the answer to its question. The outer
    // device list stays empty; the instruments are listed under the server entry, next to the port
    // to connect to.
    return "{\"request\":\"qo-discovery-answer\",\"version\":\"" + std::string(version) +
           "\",\"id\":" + jsonString(fault == SimDiscoveryFault::wrongId ? "someone-else" : id) +
           ",\"devices\":[],\"servers\":[{\"type\":\"dataserver\",\"addresses\":[\"127.0.0.1\"],\"port\":" +
           std::to_string(tcpPort) + ",\"apiVersion\":" + std::to_string(answeredApiLevel) +
           ",\"devices\":[" + devices + "]}]}";
}

}  // namespace kelvor
