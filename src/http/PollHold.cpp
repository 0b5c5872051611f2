// A WebSocket poll that finds nothing new waits for the session's next data, which answers it as a new poll
// on the session's lane, or for the hold limit, which answers it empty. The limit's timer runs on the
// connection's own executor, which writes the empty answer without a hand-over to another thread: an idle
// page's polls then wake the server as little as they can.

#include "http/RequestHandler.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <string>
#include <utility>

#include "session/HTTPSession.hpp"
#include "session/UpdateAnswer.hpp"

namespace kelvor::http::server {

// Lives while its timer waits. It holds no session: the timer's handler may release it last on the
// connection's thread, where no session may end. The session's listener holds it weakly.
struct request_handler::held_poll {
    held_poll(const boost::asio::any_io_executor& executor, message_answer empty_answer, message_done held_done)
        : empty(std::move(empty_answer)), done(std::move(held_done)), timer(executor) {}
    // The first of the timer and the session's data sets it and owns `empty` and `done` from then on.
    std::atomic<bool> answered{false};
    message_answer empty;
    message_done done;
    // Used on its executor only.
    boost::asio::steady_timer timer;
};

bool request_handler::is_empty_update(const message_answer& answer) {
    static const std::string empty = std::string(kUpdateAnswerHead) + kUpdateAnswerTail;
    return answer.text == empty && (!answer.binary || answer.binary->empty());
}

void request_handler::hold_poll(const session_slot& s, const boost::asio::any_io_executor& hold_on,
                                message_answer empty, message_done done) {
    auto poll = std::make_shared<held_poll>(hold_on, std::move(empty), std::move(done));
    poll->timer.expires_after(tunables_.poll_hold);
    poll->timer.async_wait([poll](const boost::system::error_code&) {
        if (!poll->answered.exchange(true)) {
            poll->done(std::move(poll->empty));
        }
    });
    s.session->whenNewData([this, id = s.id, weak_session = std::weak_ptr<HTTPSession>(s.session),
                            lane = s.lane, weak_poll = std::weak_ptr<held_poll>(poll)] {
        boost::asio::post(lane, [this, id, weak_session, lane, weak_poll] {
            const auto waiting = weak_poll.lock();
            const auto session = weak_session.lock();
            if (!waiting || !session || waiting->answered.exchange(true)) {
                return;
            }
            boost::asio::post(waiting->timer.get_executor(), [waiting] { waiting->timer.cancel(); });
            answer_poll(session_slot{id, session, lane}, nanosecondsSinceEpoch(tunables_.clock.now()), {},
                        std::move(waiting->done), {});
        });
    });
}

}  // namespace kelvor::http::server
