#pragma once

#include "base/Logging.hpp"
#include "base/Utf8Text.hpp"
#include "http/BinaryOutput.hpp"
#include "http/ConnectionLimits.hpp"
#include "http/ConnectionManager.hpp"
#include "http/ConnectionSupport.hpp"
#include "http/HandlerAnswers.hpp"
#include "http/Reply.hpp"
#include "http/Request.hpp"
#include "http/RequestParser.hpp"
#include "http/WebSocketFrame.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor::http::server {

// One browser connection: reads HTTP requests one after another, each only once the reply to the one
// before is written, so that pipelined requests are answered in order; it closes after a reply when the
// client asks to or the reply's end is known only by the close. After a WebSocket upgrade it answers every
// text message of the browser with the handler's frames.
//
// Handler is the request handler: handle_request(request, request_done) and
// handle_request_ws(const std::string&, executor, message_done), each calling its callback exactly once, on
// any thread (the executor is the connection's own, where an answer that waits for news may wait); and
// refuse_large_body(const request& head, length, max_commands) -> std::optional<reply>, asked before a
// body over the small limit is read (a poll's commands may be as large as a WebSocket message).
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
          max_message_(limits.max_websocket_message),
          limits_(limits) {}

    basic_connection(const basic_connection&) = delete;
    basic_connection& operator=(const basic_connection&) = delete;

    // Waits on the acceptor for the next client; the accept itself tells the client's address.
    template <class AcceptHandler>
    void accept_from(boost::asio::ip::tcp::acceptor& acceptor, AcceptHandler&& handler) {
        acceptor.async_accept(socket_, peer_, std::forward<AcceptHandler>(handler));
    }

    void start() {
        boost::system::error_code ignored;
        socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        set_deadline_after(limits_.head_deadline);
        error_code error;
        const boost::asio::ip::tcp::endpoint local = socket_.local_endpoint(error);
        if (!error) {
            local_address_ = local.address().to_string();
            local_port_ = local.port();
            remote_address_ = peer_.address().to_string();
        }
        begin_request();
        read_more();
    }

    // Drops the connection when its deadline has passed; any thread. A kept connection that no next
    // request used goes without a word: that is its normal end.
    void expire_if_due(Clock::time_point now) {
        boost::asio::post(strand_, [self = this->shared_from_this(), now] {
            if (now >= self->deadline_) {
                if (!self->idle_between_requests_) {
                    QO_LOG(logging::status) << "Connection dropped: its deadline passed";
                }
                self->manager_.stop(self);
            }
        });
    }

    void stop() {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    // Queues the whole text as one text frame.
    void send_text(const std::stringstream& text) { queue_text(text.view()); }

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
            drop_after(error);
            return;
        }
        if (phase_ == connection_phase::reading_request) {
            read_request(read_buffer_.data(), read_buffer_.data() + count);
        } else if (phase_ == connection_phase::websocket) {
            set_deadline_after(limits_.websocket_idle);
            read_frames(count);
        }
    }

    void on_write(const error_code& error) {
        if (error) {
            drop_after(error);
            return;
        }
        switch (phase_) {
            case connection_phase::writing_upgrade: {
                phase_ = connection_phase::websocket;
                set_deadline_after(limits_.websocket_idle);
                send_text(std::stringstream("<qo></qo>"));
                parse_held_frames();
                return;
            }
            case connection_phase::websocket: {
                const bool closed = send_queue_.front().type == frame_type::close;
                queued_bytes_ -= send_queue_.front().payload.size();
                send_queue_.pop_front();
                if (closed) {
                    end();
                } else if (!send_queue_.empty()) {
                    write_front_frame();
                }
                return;
            }
            case connection_phase::writing_reply:
                if (!reply_.file_body || !write_file_block()) {
                    finish_reply();
                }
                return;
            default:
                end();
                return;
        }
    }

    // A client that goes away without a close, or a failed socket, leaves one line in the log: a browser
    // that fails a WebSocket just drops it. An aborted operation is our own stop.
    void drop_after(const error_code& error) {
        if (error == boost::asio::error::operation_aborted) {
            return;
        }
        if (const std::string report = detail::ended_connection_report(phase_, error, bytes_received_,
                                                                       remote_address_);
            !report.empty()) {
            QO_LOG(logging::status) << report;
        }
        manager_.stop(this->shared_from_this());
    }

    // The rest of a file body, from the file straight into the socket as far as the client takes it each
    // time the socket has room (no copy through the server, nothing held in memory): a client that stops
    // reading is dropped when its deadline passes. False when the whole file is sent. A file that cannot be
    // read raises, which drops the connection: the client sees a body shorter than its length.
    bool write_file_block() {
        if (reply_.file_body->remaining() == 0) {
            return false;
        }
        set_deadline_after(limits_.stalled_write);
        socket_.async_wait(
            boost::asio::ip::tcp::socket::wait_write,
            boost::asio::bind_executor(strand_, [self = this->shared_from_this()](const error_code& error) {
                self->guarded([&] {
                    if (!error) {
                        self->socket_.native_non_blocking(true);
                        self->reply_.file_body->sendTo(self->socket_.native_handle());
                    }
                    self->on_write(error);
                });
            }));
        return true;
    }

    // After the last reply or close frame, which the socket's close sends before its FIN: the connection
    // leaves the manager.
    void end() { manager_.stop(this->shared_from_this()); }

    // A fresh request record and parser for the next request on this connection.
    void begin_request() {
        phase_ = connection_phase::reading_request;
        request_ = request{};
        request_.local_address = local_address_;
        request_.local_port = local_port_;
        request_.remote_address = remote_address_;
        request_parser_ = request_parser(limits_.max_header_block, limits_.max_body);
        reply_ = reply{};
        answered_ = false;
        body_checked_ = false;
        bytes_received_ = false;
        keep_alive_ = false;
    }

    void finish_reply() {
        if (!keep_alive_) {
            end();
            return;
        }
        begin_request();
        idle_between_requests_ = true;
        set_deadline_after(limits_.keep_alive_idle);
        if (held_input_.empty()) {
            read_more();
            return;
        }
        std::vector<std::uint8_t> held;
        held.swap(held_input_);
        const auto* begin = reinterpret_cast<const char*>(held.data());
        read_request(begin, begin + held.size());
    }

    // Bytes after a complete request belong to the next one and wait until this one is answered.
    void read_request(const char* begin, const char* end) {
        bytes_received_ = true;
        if (idle_between_requests_) {
            idle_between_requests_ = false;
            set_deadline_after(limits_.head_deadline);
        }
        const auto [result, rest] = request_parser_.parse(request_, begin, end);
        if (result == request_parser::indeterminate) {
            if (request_parser_.reading_body() && !body_checked_ && !admit_body()) {
                return;
            }
            read_more();
            return;
        }
        if (result == request_parser::bad) {
            phase_ = connection_phase::writing_bad_request;
            reply_ = reply::stock_reply(request_parser_.bad_status());
            write_reply();
            return;
        }
        held_input_.assign(rest, end);
        answer_request();
    }

    // A large body is read only on a route that takes one, and only once the handler has looked at the
    // head; a small one is read at once. The body gets time by its size on top of the head deadline.
    bool admit_body() {
        body_checked_ = true;
        const std::uint64_t length = request_parser_.body_length();
        if (length > limits_.max_small_body) {
            std::optional<reply> refusal;
            try {
                refusal = handler_.refuse_large_body(request_, length, limits_.max_websocket_message);
            } catch (...) {
                refusal = reply::stock_reply(reply::internal_server_error);
            }
            if (refusal) {
                phase_ = connection_phase::writing_bad_request;
                reply_ = std::move(*refusal);
                write_reply();
                return false;
            }
        }
        const auto rate = std::max<std::uint64_t>(limits_.min_body_bytes_per_second, 1);
        deadline_ += std::chrono::seconds(length / rate);
        return true;
    }

    void set_deadline_after(Clock::duration span) { deadline_ = limits_.clock.now() + span; }

    void answer_request() {
        // A slow session is no fault of the client: no deadline while the handler works.
        deadline_ = no_deadline;
        // A method this server does not serve ends the connection: such a client is no browser of ours.
        keep_alive_ = detail::is_get_or_post(request_.method) && detail::client_wants_keep_alive(request_);
        if (!detail::is_get_or_post(request_.method)) {
            write_answer(request_answer{detail::method_not_allowed_reply(), false});
            return;
        }
        const std::string path = std::string(detail::path_for_log(request_.uri));
        try {
            handler_.handle_request(
                std::move(request_), [self = this->shared_from_this()](request_answer answer) {
                    boost::asio::post(self->strand_, [self, answer = std::move(answer)]() mutable {
                        self->guarded([&] { self->write_answer(std::move(answer)); });
                    });
                });
        } catch (...) {
            QO_LOG(logging::error) << "HTTP Server: " << path
                                   << " failed: " << detail::describe_exception(std::current_exception());
            write_answer(request_answer{reply::stock_reply(reply::internal_server_error), false});
        }
    }

    // The handler's answer, back on this connection's executor.
    void write_answer(request_answer answer) {
        if (answered_) {
            return;
        }
        answered_ = true;
        if (!answer.upgrade && answer.rep.status == 0) {
            answer.rep = reply::stock_reply(reply::internal_server_error);
        }
        reply_ = std::move(answer.rep);
        keep_alive_ = keep_alive_ && !answer.upgrade && detail::reply_allows_keep_alive(reply_);
        if (keep_alive_) {
            // The status lines say HTTP/1.0, which closes unless the reply says otherwise.
            reply_.headers.push_back({"Connection", "keep-alive"});
        }
        phase_ = answer.upgrade ? connection_phase::writing_upgrade : connection_phase::writing_reply;
        if (reply_.file_body) {
            set_deadline_after(limits_.stalled_write);
        }
        write_reply();
    }

    void write_reply() {
        boost::asio::async_write(
            socket_, reply_.gather_buffers(reply_head_),
            boost::asio::bind_executor(
                strand_, [self = this->shared_from_this()](const error_code& error, std::size_t) {
                    self->guarded([&] { self->on_write(error); });
                }));
    }

    void read_frames(std::size_t count) {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(read_buffer_.data());
        parse_frames(begin, begin + count);
    }

    // Frames that came with the upgrade request or after the message in flight.
    void parse_held_frames() {
        std::vector<std::uint8_t> held;
        held.swap(held_input_);
        parse_frames(held.data(), held.data() + held.size());
    }

    // Parses frames until the bytes run out (then reads more) or a message waits for its answer (then the
    // rest waits too: a client gets no second message handled before the first is answered).
    void parse_frames(const std::uint8_t* next, const std::uint8_t* const end) {
        while (next != end) {
            if (message_in_flight_) {
                std::vector<std::uint8_t> rest(next, end);
                held_input_.swap(rest);
                return;
            }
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
        if (!message_in_flight_) {
            read_more();
        }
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
                if (!valid_close_payload(frame_.payload)) {
                    QO_LOG(logging::status) << "WS: Close frame with an invalid status";
                    close_websocket(close_protocol_error);
                    return false;
                }
                QO_LOG(logging::status) << "WS: Connection closed by the client.";
                close_websocket(detail::close_status_of(frame_));
                return false;
            case frame_type::unknown:
                break;
        }
        close_websocket(close_protocol_error);
        return false;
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
            QO_LOG(logging::status) << "WS: Continuation frame without a message";
            close_websocket(close_protocol_error);
            return false;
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
        message_in_flight_ = true;
        try {
            handler_.handle_request_ws(text, strand_, [self = this->shared_from_this()](message_answer answer) {
                boost::asio::post(self->strand_, [self, answer = std::move(answer)]() mutable {
                    self->guarded([&] { self->on_message_answer(std::move(answer)); });
                });
            });
        } catch (...) {
            QO_LOG(logging::error) << "WS: Message failed: "
                                   << detail::describe_exception(std::current_exception());
            message_answer failed{{}, std::make_unique<binary_output::element_type>()};
            failed.binary->push_back(detail::websocket_error_message(reply::internal_server_error,
                                                                     "HTTP Server: Internal Server Error"));
            on_message_answer(std::move(failed));
        }
    }

    void on_message_answer(message_answer answer) {
        message_in_flight_ = false;
        queue_text(answer.text);
        if (answer.binary) {
            for (std::vector<unsigned char>& data : *answer.binary) {
                send_binary(data);
            }
        }
        if (closing_) {
            return;
        }
        parse_held_frames();
    }

    // A browser fails the whole WebSocket on a text frame that is not UTF-8, so no text leaves unrepaired;
    // the first repair on a connection is logged, as it points at a text cut or read wrongly elsewhere.
    void queue_text(std::string_view text) {
        websocket_frame frame;
        if (const std::size_t invalid = firstInvalidUtf8(text); invalid != std::string_view::npos) {
            if (!utf8_repair_logged_) {
                utf8_repair_logged_ = true;
                QO_LOG(logging::error) << "WS: Text frame of " << text.size() << " bytes is not UTF-8 from byte "
                                       << invalid << "; invalid bytes sent as U+FFFD";
            }
            const std::string valid = repairUtf8(text);
            frame.payload.assign(valid.begin(), valid.end());
        } else {
            frame.payload.assign(text.begin(), text.end());
        }
        queue_frame(std::move(frame));
    }

    // Sends a close frame and reads no more; the connection ends once it is written.
    void close_websocket(std::optional<std::uint16_t> status) {
        fragmented_ = false;
        message_.clear();
        queue_frame(detail::close_frame(status));
        closing_ = true;
    }

    // Nothing follows a close frame. A client that does not read its answers is closed instead of
    // growing the queue: what waits is dropped, and the close gets the head deadline to go out.
    void queue_frame(websocket_frame&& frame) {
        if (closing_) {
            return;
        }
        if (queued_bytes_ + frame.payload.size() > limits_.max_outgoing_queue) {
            QO_LOG(logging::status) << "WS: Client does not read; closing after " << queued_bytes_
                                    << " bytes queued";
            while (send_queue_.size() > 1) {
                queued_bytes_ -= send_queue_.back().payload.size();
                send_queue_.pop_back();
            }
            closing_ = true;
            set_deadline_after(limits_.head_deadline);
            append_frame(detail::close_frame(close_policy_violation));
            return;
        }
        append_frame(std::move(frame));
    }

    void append_frame(websocket_frame&& frame) {
        queued_bytes_ += frame.payload.size();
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
    // The client's address, as the accept gave it.
    boost::asio::ip::tcp::endpoint peer_;
    manager_type& manager_;
    Handler& handler_;
    std::array<char, 8192> read_buffer_{};
    request request_;
    request_parser request_parser_;
    reply reply_;
    // The head of reply_ as it goes out; kept from one reply to the next.
    std::string reply_head_;
    // The block of a file body on its way to the client; allocated for the first block.
    websocket_frame_parser frame_parser_;
    websocket_frame frame_;
    std::deque<websocket_frame> send_queue_;
    // A text message arriving in fragments, joined until its last one.
    bool fragmented_ = false;
    frame_type fragmented_type_ = frame_type::text;
    std::string message_;
    std::uint64_t max_message_;
    // A message is with the handler; frames that came after it wait in held_input_, as do the bytes after
    // a complete request.
    bool message_in_flight_ = false;
    std::vector<std::uint8_t> held_input_;
    bool closing_ = false;
    bool answered_ = false;
    // The connection's ends, for each request and the log.
    std::string local_address_;
    std::uint16_t local_port_ = 0;
    std::string remote_address_;
    // The request being answered lets the connection carry the next one.
    bool keep_alive_ = false;
    // A reply went out and no byte of the next request has come.
    bool idle_between_requests_ = false;
    // Some request bytes came: a client that goes before that is no fault.
    bool bytes_received_ = false;
    bool utf8_repair_logged_ = false;
    connection_limits limits_;
    static constexpr Clock::time_point no_deadline = Clock::time_point::max();
    // After this the connection is dropped; set and read on the strand.
    Clock::time_point deadline_ = no_deadline;
    bool body_checked_ = false;
    std::uint64_t queued_bytes_ = 0;
};

}  // namespace kelvor::http::server
