/*
 * Wraps a thread pool whose strands keep the calls of one lane in order.
 */
#include "http/SessionExecutor.hpp"

namespace kelvor::http::server {

session_executor::session_executor(std::size_t threads) : pool_(threads) {}

session_executor::~session_executor() {
    // Without this, the pool's own destructor would stop it and abandon queued calls.
    join();
}

session_executor::lane session_executor::make_lane() {
    return boost::asio::make_strand(pool_.get_executor());
}

boost::asio::thread_pool::executor_type session_executor::any_executor() {
    return pool_.get_executor();
}

void session_executor::join() {
    pool_.join();
}

}  // namespace kelvor::http::server
