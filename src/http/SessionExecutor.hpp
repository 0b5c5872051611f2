#pragma once

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>

namespace kelvor::http::server {

// The worker threads that run session calls away from the I/O thread. Calls posted to one lane run one
// after another; calls on different lanes run at the same time.
class session_executor {
public:
    using lane = boost::asio::strand<boost::asio::thread_pool::executor_type>;

    explicit session_executor(std::size_t threads);
    ~session_executor();
    session_executor(const session_executor&) = delete;
    session_executor& operator=(const session_executor&) = delete;

    // A new serial lane, one per session.
    lane make_lane();
    // An executor for work that belongs to no session (the sweep timer).
    boost::asio::thread_pool::executor_type any_executor();
    // Lets queued calls finish, then joins the workers; later posts are dropped.
    void join();

private:
    boost::asio::thread_pool pool_;
};

}  // namespace kelvor::http::server
