// A WebSocket poll that finds nothing new waits for news or for the hold limit, which answers it empty.
// News is an update the page would show: data that changes nothing on the page (a stream no tab shows)
// renders an empty update, and the poll goes on waiting, so that an idle page is answered once per hold
// instead of once per frame; it looks at the session's data again a frame later, not at the stream's next
// packet. The limit's timer runs on the connection's own executor, which writes the empty answer without a
// hand-over to another thread: an idle page's polls then wake the server as little as they can.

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
    // Whoever sets it owns `empty` and `done` until it clears it again: the timer, which answers and never
    // clears it, or the session's data, which clears it when its update came out empty before the hold ran out.
    std::atomic<bool> claimed{false};
    // Set by the timer before it tries its claim: data that held the claim then answers in its stead.
    std::atomic<bool> expired{false};
    message_answer empty;
    message_done done;
    // Used on its executor only.
    boost::asio::steady_timer timer;
};

bool request_handler::is_empty_update(const message_answer& answer) {
    return isEmptyUpdateText(answer.text) && (!answer.binary || answer.binary->empty());
}

void request_handler::hold_poll(const session_slot& s, const boost::asio::any_io_executor& hold_on,
                                message_answer empty, message_done done) {
    auto poll = std::make_shared<held_poll>(hold_on, std::move(empty), std::move(done));
    poll->timer.expires_after(tunables_.poll_hold);
    poll->timer.async_wait([poll](const boost::system::error_code&) {
        poll->expired = true;
        if (!poll->claimed.exchange(true)) {
            poll->done(std::move(poll->empty));
        }
    });
    answer_held_poll_on_news(s, poll);
}

void request_handler::answer_held_poll_on_news(const session_slot& s, std::weak_ptr<held_poll> weak_poll) {
    s.session->whenNewData([this, id = s.id, weak_session = std::weak_ptr<HTTPSession>(s.session), lane = s.lane,
                            weak_poll = std::move(weak_poll)] {
        boost::asio::post(lane, [this, id, weak_session, lane, weak_poll] {
            const auto waiting = weak_poll.lock();
            const auto session = weak_session.lock();
            if (!waiting || !session || waiting->claimed.exchange(true)) {
                return;
            }
            const session_slot slot{id, session, lane};
            message_answer answer = render_poll(slot, std::nullopt, {});
            if (is_empty_update(answer)) {
                waiting->claimed = false;
                // The timer ran out while the claim was held: it left the answer to this call.
                if (!waiting->expired || waiting->claimed.exchange(true)) {
                    recheck_held_poll_later(slot, waiting);
                    return;
                }
            }
            boost::asio::post(waiting->timer.get_executor(), [waiting] { waiting->timer.cancel(); });
            waiting->done(std::move(answer));
        });
    });
}

void request_handler::recheck_held_poll_later(const session_slot& s, std::weak_ptr<held_poll> weak_poll) {
    auto recheck = std::make_shared<boost::asio::steady_timer>(s.lane, tunables_.held_poll_recheck);
    recheck->async_wait([this, recheck, id = s.id, weak_session = std::weak_ptr<HTTPSession>(s.session),
                         lane = s.lane, weak_poll = std::move(weak_poll)](const boost::system::error_code&) {
        const auto waiting = weak_poll.lock();
        const auto session = weak_session.lock();
        // The hold's timer answered it meanwhile.
        if (!waiting || !session || waiting->claimed) {
            return;
        }
        answer_held_poll_on_news(session_slot{id, session, lane}, waiting);
    });
}

}  // namespace kelvor::http::server
