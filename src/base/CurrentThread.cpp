#include "base/CurrentThread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvor::current_thread {

int64_t id() {
    return static_cast<int64_t>(::gettid());
}

void setName(const std::string& name) {
    constexpr std::string::size_type longest = 15;
    ::pthread_setname_np(::pthread_self(), name.substr(0, longest).c_str());
}

bool setNice(int nice) {
    // On Linux the "process" priority of a thread id belongs to that thread alone.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

}  // namespace kelvor::current_thread
