// A WebSocket poll that finds nothing new for the page waits on the session's lane, without a worker, for
// the session's next data, which answers it as a new poll, or the hold limit, which answers it empty.

#include "http/RequestHandler.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <string>
#include <utility>

#include "session/HTTPSession.hpp"
#include "session/UpdateAnswer.hpp"

namespace kelvor::http::server {

// Lives while its timer waits; the session's listener holds it weakly, so no session keeps itself alive.
struct request_handler::held_poll {
    held_poll(session_slot held_slot, message_answer empty_answer, message_done held_done)
        : slot(std::move(held_slot)), empty(std::move(empty_answer)), done(std::move(held_done)), timer(slot.lane) {}
    const session_slot slot;
    message_answer empty;
    message_done done;
    boost::asio::steady_timer timer;
    // Set on the session's lane by the first of the timer and the session's data.
    bool answered = false;
};

bool request_handler::is_empty_update(const message_answer& answer) {
    static const std::string empty = std::string(kUpdateAnswerHead) + kUpdateAnswerTail;
    return answer.text == empty && (!answer.binary || answer.binary->empty());
}

void request_handler::hold_poll(const session_slot& s, message_answer empty, message_done done) {
    auto poll = std::make_shared<held_poll>(s, std::move(empty), std::move(done));
    poll->timer.expires_after(tunables_.poll_hold);
    poll->timer.async_wait([this, poll](const boost::system::error_code&) { answer_held_poll(poll, false); });
    s.session->whenNewData([this, lane = s.lane, weak = std::weak_ptr<held_poll>(poll)] {
        boost::asio::post(lane, [this, weak] {
            if (const auto waiting = weak.lock()) {
                answer_held_poll(waiting, true);
            }
        });
    });
}

void request_handler::answer_held_poll(const std::shared_ptr<held_poll>& poll, bool new_data) {
    if (std::exchange(poll->answered, true)) {
        return;
    }
    poll->timer.cancel();
    if (!new_data) {
        poll->done(std::move(poll->empty));
        return;
    }
    answer_poll(poll->slot, nanosecondsSinceEpoch(tunables_.clock.now()), {}, std::move(poll->done), false);
}

}  // namespace kelvor::http::server
