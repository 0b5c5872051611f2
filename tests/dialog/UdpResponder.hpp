#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvor::test {

// A data server's discovery side on 127.0.0.1: each request is answered with the datagrams the script
// returns for it (request text, sender address). Records what it received.
class UdpResponder {
public:
    using Script =
        std::function<std::vector<std::string>(const std::string& request, const std::string& from)>;

    explicit UdpResponder(Script answerScript)
        : socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
          script(std::move(answerScript)) {
        receive();
        worker = std::thread([this] { io.run(); });
    }
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;
    ~UdpResponder() {
        io.stop();
        worker.join();
    }

    std::uint16_t port() const { return socket.local_endpoint().port(); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    void receive() {
        socket.async_receive_from(
            boost::asio::buffer(buffer), sender,
            [this](const boost::system::error_code& error, std::size_t bytes) {
                if (error) {
                    return;
                }
                const std::string request(buffer.data(), bytes);
                {
                    std::lock_guard lock(mutex);
                    received.push_back(request);
                }
                for (const std::string& answer : script(request, sender.address().to_string())) {
                    boost::system::error_code ignored;
                    socket.send_to(boost::asio::buffer(answer), sender, 0, ignored);
                }
                receive();
            });
    }

    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket;
    boost::asio::ip::udp::endpoint sender;
    std::array<char, 65536> buffer{};
    Script script;
    mutable std::mutex mutex;
    std::vector<std::string> received;
    std::thread worker;
};

// The id of a discovery request text.
std::string requestId(const std::string& request);

// An answer to a request with the given id: one data server of port 8004 with the given serials.
std::string answerText(const std::string& id, const std::string& version,
                       const std::vector<std::string>& serials);

}  // namespace kelvor::test
