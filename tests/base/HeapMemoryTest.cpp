#include "base/HeapMemory.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvor {
namespace {

// Sessions that end together give their memory back from several lanes at once, the first time included.
// Each round runs in a child process, whose heap is as fresh as this program's was before its first release.
TEST(HeapMemory, ReleasesFreedMemoryFromManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&ready] {
                    ++ready;
                    while (ready.load() < kThreads) {
                    }
                    heap::releaseFreedMemory();
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

}  // namespace
}  // namespace kelvor
