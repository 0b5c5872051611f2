#pragma once

#include "client/ClientTimeouts.hpp"
#include "client/SessionFraming.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class IOSessionRawImpl;

// The TCP connection to the data server. It has no thread: its I/O runs inside these calls, on the
// caller's thread, one caller at a time. Copies of the handle share the connection; the last one closes it.
class IOSessionRaw {
public:
    // Connects; raises QOSocketException when the connection cannot be opened.
    explicit IOSessionRaw(const boost::asio::ip::tcp::endpoint& endpoint,
                          const ClientTimeouts& timeouts = {});

    // Reads the server's hello line (without its line feed). A line that does not come within the hello
    // time-out, or grows beyond 64 KiB, raises boost::system::system_error ("read_until").
    std::string& readLine(std::string& line);

    // Queues one framed message; the payload's bytes are taken over and the caller's list is left empty.
    void transfer(std::uint16_t type, std::uint16_t reference, std::vector<std::uint8_t>& payload);
    // Queues raw bytes without a frame.
    void transfer(const std::uint8_t* bytes, std::uint32_t length);
    // Waits for the previous write, then starts writing everything queued; does not wait for that write.
    void flush();
    // Gives back the buffers of done messages, keeps the receives in flight and appends every message
    // received so far. Never blocks.
    void read(MessageQueue& messages);
    // Blocks until received data is ready for `read`, or at most `limit`. Lets a waiting caller react to a
    // reply at once instead of sleeping a fixed slice.
    void waitForData(std::chrono::microseconds limit);
    int receiveHandle() const;

private:
    std::shared_ptr<IOSessionRawImpl> impl_;
};

}  // namespace kelvor
