#pragma once

#include <mutex>

namespace kelvor {

// Serialises a session's data-server connection between its update thread and the page's work. Recursive:
// a page request holds it throughout, and the callbacks and controls it runs take it again.
using ConnectionMutex = std::recursive_mutex;
using ConnectionLock = std::unique_lock<ConnectionMutex>;

}  // namespace kelvor
