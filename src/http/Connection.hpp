#pragma once

#include "base/Logging.hpp"
#include "http/BinaryOutput.hpp"
#include "http/ConnectionLimits.hpp"
#include "http/ConnectionManager.hpp"
#include "http/ConnectionSupport.hpp"
#include "http/Reply.hpp"
#include "http/Request.hpp"
#include "http/RequestParser.hpp"
#include "http/WebSocketFrame.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::http::server {

// One browser connection: reads one HTTP request, writes the handler's reply and closes, or, after a
// WebSocket upgrade, answers every text message of the browser with the handler's frames.
//
// Handler is the request handler: handle_request(const request&, reply&) -> bool (true for an upgrade),
// handle_request_ws(const std::string&, std::stringstream&, binary_output&), and the members local_address
// and local_port that it reads while it builds a session.
template <class Handler>
class basic_connection : public std::enable_shared_from_this<basic_connection<Handler>> {
public:
    using manager_type = basic_connection_manager<basic_connection>;

    basic_connection(boost::asio::io_context& io_context, manager_type& manager, Handler& handler,
                     const connection_limits& limits)
        : strand_(boost::asio::make_strand(io_context)),
          socket_(io_context),
          manager_(manager),
          handler_(handler),
          request_parser_(limits.max_header_block, limits.max_body),
          frame_parser_(limits.max_websocket_message),
          max_message_(limits.max_websocket_message) {}

    basic_connection(const basic_connection&) = delete;
    basic_connection& operator=(const basic_connection&) = delete;

    boost::asio::ip::tcp::socket& socket() { return socket_; }

    void start() {
        phase_ = connection_phase::reading_request;
        boost::system::error_code ignored;
        socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        read_more();
    }

    void stop() {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    // Queues the whole text as one text frame.
    void send_text(const std::stringstream& text) {
        websocket_frame frame;
        const std::string payload = text.str();
        frame.payload.assign(payload.begin(), payload.end());
        queue_frame(std::move(frame));
    }

    // Moves the bytes into the queue as one binary frame; the caller's vector is left empty.
    void send_binary(std::vector<unsigned char>& data) {
        websocket_frame frame;
        frame.type = frame_type::binary;
        frame.payload = std::move(data);
        data.clear();
        queue_frame(std::move(frame));
    }

private:
    using error_code = boost::system::error_code;

    void read_more() {
        socket_.async_read_some(
            boost::asio::buffer(read_buffer_),
            boost::asio::bind_executor(
                strand_, [self = this->shared_from_this()](const error_code& error, std::size_t count) {
                    self->guarded([&] { self->on_read(error, count); });
                }));
    }

    // Nothing that goes wrong on one connection may leave the I/O loop and end the server.
    template <class Work>
    void guarded(Work&& work) {
        try {
            work();
        } catch (...) {
            QO_LOG(logging::error) << "Connection dropped after an error: "
                                   << detail::describe_exception(std::current_exception());
            manager_.stop(this->shared_from_this());
        }
    }

    void on_read(const error_code& error, std::size_t count) {
        if (error) {
            if (error != boost::asio::error::operation_aborted) {
                manager_.stop(this->shared_from_this());
            }
            return;
        }
        if (phase_ == connection_phase::reading_request) {
            read_request(count);
        } else if (phase_ == connection_phase::websocket) {
            read_frames(count);
        }
    }

    void on_write(const error_code& error) {
        if (error) {
            if (error != boost::asio::error::operation_aborted) {
                manager_.stop(this->shared_from_this());
            }
            return;
        }
        switch (phase_) {
            case connection_phase::writing_upgrade: {
                phase_ = connection_phase::websocket;
                send_text(std::stringstream("<qo></qo>"));
                read_more();
                return;
            }
            case connection_phase::websocket: {
                const bool closed = send_queue_.front().type == frame_type::close;
                send_queue_.pop_front();
                if (closed) {
                    end();
                } else if (!send_queue_.empty()) {
                    write_front_frame();
                }
                return;
            }
            default:
                end();
                return;
        }
    }

    // Graceful close after the last reply or close frame; the connection leaves the manager.
    void end() {
        error_code ignored;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        manager_.stop(this->shared_from_this());
    }

    void read_request(std::size_t count) {
        const auto [result, rest] =
            request_parser_.parse(request_, read_buffer_.data(), read_buffer_.data() + count);
        (void)rest;  // a second request on the same connection is never read
        if (result == request_parser::indeterminate) {
            read_more();
            return;
        }
        if (result == request_parser::bad) {
            phase_ = connection_phase::writing_bad_request;
            reply_ = reply::stock_reply(request_parser_.bad_status());
            write_reply();
            return;
        }
        answer_request();
    }

    void answer_request() {
        error_code error;
        const boost::asio::ip::tcp::endpoint local = socket_.local_endpoint(error);
        if (error) {
            manager_.stop(this->shared_from_this());
            return;
        }
        handler_.local_address = local.address().to_string();
        handler_.local_port = local.port();

        bool upgrade = false;
        if (!detail::is_get_or_post(request_.method)) {
            reply_ = reply::stock_reply(reply::method_not_allowed);
            reply_.headers.push_back({"Allow", "GET, POST"});
        } else {
            try {
                upgrade = handler_.handle_request(request_, reply_);
            } catch (...) {
                QO_LOG(logging::error)
                    << "HTTP Server: " << request_.method << " " << detail::path_for_log(request_.uri)
                    << " failed: " << detail::describe_exception(std::current_exception());
                upgrade = false;
                reply_ = reply::stock_reply(reply::internal_server_error);
            }
            if (!upgrade && reply_.status == 0) {
                reply_ = reply::stock_reply(reply::internal_server_error);
            }
        }
        phase_ = upgrade ? connection_phase::writing_upgrade : connection_phase::writing_reply;
        write_reply();
    }

    void write_reply() {
        boost::asio::async_write(
            socket_, reply_.gather_buffers(),
            boost::asio::bind_executor(
                strand_, [self = this->shared_from_this()](const error_code& error, std::size_t) {
                    self->guarded([&] { self->on_write(error); });
                }));
    }

    void read_frames(std::size_t count) {
        const auto* next = reinterpret_cast<const std::uint8_t*>(read_buffer_.data());
        const auto* const end = next + count;
        while (next != end) {
            const auto [result, rest] = frame_parser_.parse(frame_, next, end);
            next = rest;
            if (result == websocket_frame_parser::indeterminate) {
                break;
            }
            if (result == websocket_frame_parser::bad) {
                QO_LOG(logging::status) << "WS: Frame parsing error";
                close_websocket(frame_parser_.close_status());
                return;
            }
            const bool keep_reading = handle_frame();
            frame_.payload.clear();
            frame_parser_.reset();
            if (!keep_reading) {
                return;
            }
        }
        read_more();
    }

    // False when the connection is closing and reads no more.
    bool handle_frame() {
        switch (frame_.type) {
            case frame_type::text:
            case frame_type::binary:
                return start_message();
            case frame_type::continuation:
                return continue_message();
            case frame_type::ping: {
                websocket_frame pong;
                pong.type = frame_type::pong;
                pong.payload = frame_.payload;
                queue_frame(std::move(pong));
                return true;
            }
            case frame_type::pong:
                return true;
            case frame_type::close:
                QO_LOG(logging::status) << "WS: Connection closed by the client.";
                close_websocket(detail::close_status_of(frame_));
                return false;
            case frame_type::unknown:
                break;
        }
        log_ignored(frame_.type);
        return true;
    }

    bool start_message() {
        if (fragmented_) {
            QO_LOG(logging::status) << "WS: New message before the end of a fragmented one";
            close_websocket(close_protocol_error);
            return false;
        }
        fragmented_ = !frame_.fin;
        fragmented_type_ = frame_.type;
        if (frame_.type != frame_type::text) {
            log_ignored(frame_.type);
            return true;
        }
        if (fragmented_) {
            message_.assign(frame_.payload.begin(), frame_.payload.end());
            return true;
        }
        deliver_message(std::string(frame_.payload.begin(), frame_.payload.end()));
        return true;
    }

    bool continue_message() {
        if (!fragmented_) {
            log_ignored(frame_type::continuation);
            return true;
        }
        if (fragmented_type_ == frame_type::text) {
            if (message_.size() + frame_.payload.size() > max_message_) {
                QO_LOG(logging::status) << "WS: Message larger than " << max_message_ << " bytes";
                close_websocket(close_message_too_big);
                return false;
            }
            message_.append(frame_.payload.begin(), frame_.payload.end());
        }
        if (frame_.fin) {
            fragmented_ = false;
            if (fragmented_type_ == frame_type::text) {
                deliver_message(std::exchange(message_, std::string()));
            }
        }
        return true;
    }

    static void log_ignored(frame_type type) {
        QO_LOG(logging::status) << "WS: Received unexpected frame type " << static_cast<std::int32_t>(type)
                                << " - ignored.";
    }

    // One text message to the handler; every message gets exactly one text frame back.
    void deliver_message(const std::string& text) {
        std::stringstream answer;
        binary_output binaries = std::make_unique<binary_output::element_type>();
        try {
            handler_.handle_request_ws(text, answer, binaries);
        } catch (...) {
            QO_LOG(logging::error) << "WS: Message failed: "
                                   << detail::describe_exception(std::current_exception());
            answer.str(std::string());
            binaries = std::make_unique<binary_output::element_type>();
            binaries->push_back(detail::websocket_error_message(reply::internal_server_error,
                                                                "HTTP Server: Internal Server Error"));
        }
        send_text(answer);
        if (binaries) {
            for (std::vector<unsigned char>& data : *binaries) {
                send_binary(data);
            }
        }
    }

    // Sends a close frame and reads no more; the connection ends once it is written.
    void close_websocket(std::optional<std::uint16_t> status) {
        fragmented_ = false;
        message_.clear();
        queue_frame(detail::close_frame(status));
    }

    void queue_frame(websocket_frame&& frame) {
        const bool idle = send_queue_.empty();
        send_queue_.push_back(std::move(frame));
        if (idle) {
            write_front_frame();
        }
    }

    void write_front_frame() {
        boost::asio::async_write(
            socket_, send_queue_.front().wire_buffers(),
            boost::asio::bind_executor(
                strand_, [self = this->shared_from_this()](const error_code& error, std::size_t) {
                    self->guarded([&] { self->on_write(error); });
                }));
    }

    connection_phase phase_ = connection_phase::created;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::ip::tcp::socket socket_;
    manager_type& manager_;
    Handler& handler_;
    std::array<char, 8192> read_buffer_{};
    request request_;
    request_parser request_parser_;
    reply reply_;
    websocket_frame_parser frame_parser_;
    websocket_frame frame_;
    std::deque<websocket_frame> send_queue_;
    // A text message arriving in fragments, joined until its last one.
    bool fragmented_ = false;
    frame_type fragmented_type_ = frame_type::text;
    std::string message_;
    std::uint64_t max_message_;
};

}  // namespace kelvor::http::server
