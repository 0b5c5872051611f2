#pragma once

// The calling thread as the operating system sees it.

#include <cstdint>
#include <string>

namespace kelvor::current_thread {

// The kernel's number of the calling thread.
int64_t id();

// Shows the name in debuggers and tools; the system keeps its first 15 characters.
void setName(const std::string& name);

// Scheduling niceness of the calling thread only (-20 highest .. 19 lowest). False when refused.
bool setNice(int nice);

}  // namespace kelvor::current_thread
