/*
 * Checks that a named mutex has one holder at a time, within a process and between two, and that
 * its name is free again once the holder is gone. The probes are temporaries, so whatever one of
 * them acquires is given back by the end of its statement.
 */
#include "base/NamedMutex.hpp"

#include "base/Exception.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace kelvor {
namespace {

// A name no other test run uses at the same time.
std::string uniqueName(const char* purpose) {
    return std::string("Global\\kelvorTest.") + purpose + "." + std::to_string(::getpid());
}

TEST(NamedMutex, OneHolderAtATimeAndFreedOnRelease) {
    const auto name = uniqueName("holder");
    {
        NamedMutex first(name);
        ASSERT_TRUE(first.acquired());
        EXPECT_FALSE(NamedMutex(name).acquired());
        EXPECT_TRUE(NamedMutex::isHeldElsewhere(name));
    }
    EXPECT_FALSE(NamedMutex::isHeldElsewhere(name));
    EXPECT_TRUE(NamedMutex(name).acquired());
}

TEST(NamedMutex, HeldByAnotherProcessUntilItEnds) {
    const auto name = uniqueName("process");
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit runs no destructors, so here the end of the process frees the mutex, not the
        // destructor of held.
        NamedMutex held(name);
        char byte = held.acquired() ? '1' : '0';
        [[maybe_unused]] auto written = ::write(toParent[1], &byte, 1);
        // Blocks until the parent has probed, which keeps the mutex held meanwhile.
        [[maybe_unused]] auto read = ::read(toChild[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    EXPECT_FALSE(NamedMutex(name).acquired());
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    ::waitpid(child, nullptr, 0);
    // waitpid comes first, as the child may still hold the name until it has ended.
    EXPECT_TRUE(NamedMutex(name).acquired());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        ::close(fd);
    }
}

TEST(NamedMutex, NameTooLongForTheSystemIsAnError) {
    EXPECT_THROW(NamedMutex(std::string(200, 'n')), QOException);
}

}  // namespace
}  // namespace kelvor
