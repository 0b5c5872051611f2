#pragma once

// A loopback peer that writes one block of data-server frames to its one client as fast as the socket takes
// them: the upper bound that intake benchmarks compare against.

#include <boost/asio.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "client/SessionFraming.hpp"

namespace kelvor {

namespace asio = boost::asio;

// With `handshake`, answers like a current data server first; then writes the block again and again.
class BlastingServer {
public:
    explicit BlastingServer(std::vector<std::uint8_t> block, bool handshake)
        : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          socket_(io_),
          block_(std::move(block)) {
        thread_ = std::thread([this, handshake] {
            acceptor_.accept(socket_);
            boost::system::error_code error;
            if (handshake) {
                asio::write(socket_, asio::buffer(std::string("qoDataServer V1.0 revision 40000\n")), error);
                asio::streambuf line;
                asio::read_until(socket_, line, '\n', error);
                std::uint8_t ack[frameHeaderSize];
                writeFrameHeader(ack, 1, 0, 0);
                asio::write(socket_, asio::buffer(ack), error);
            }
            while (!error && !stop_) {
                asio::write(socket_, asio::buffer(block_), error);
            }
        });
    }
    ~BlastingServer() {
        stop_ = true;
        boost::system::error_code ignored;
        socket_.shutdown(asio::socket_base::shutdown_both, ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
    std::vector<std::uint8_t> block_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kelvor
