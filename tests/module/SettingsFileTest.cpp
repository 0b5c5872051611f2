/*
 * Checks that ptreeToFile() keeps a settings file whole when many threads save it at once, and
 * that a save that cannot work throws a QOException naming the file and the cause. Each thread
 * writes a tree that carries its own number, so the file read back tells whose save came last.
 */
#include "module/Settings.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Exception.hpp"
#include "base/TempFolder.hpp"

namespace kelvor {
namespace {

boost::property_tree::ptree settingsOfWriter(int writer) {
    boost::property_tree::ptree tree;
    tree.put("settings.writer", writer);
    // Long enough that writes overlap.
    tree.put("settings.padding", std::string(8 * 1024, 'x'));
    return tree;
}

// Sessions that end together save the same preferences file: every save must land, and the file must be
// one writer's whole text.
TEST(SettingsFile, ConcurrentSavesOfOneFileAllSucceedAndLeaveOneWholeFile) {
    const test::TempFolder folder;
    const std::string file = (folder.path() / "preferences.xml").string();
    constexpr int kWriters = 12;
    constexpr int kRounds = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        // The writer number is captured by value, because the loop goes on changing its variable
        // while the thread runs.
        writers.emplace_back([&, writer] {
            const boost::property_tree::ptree tree = settingsOfWriter(writer);
            for (int round = 0; round < kRounds; ++round) {
                try {
                    ptreeToFile(tree, file);
                } catch (const QOException&) {
                    // Counted here because an exception leaving a thread's function would end the
                    // whole program.
                    ++failures;
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    boost::property_tree::ptree saved;
    ptreeFromFile(file, saved);
    // The default of -1 turns a missing number into a failure of the next check.
    const int writer = saved.get<int>("settings.writer", -1);
    ASSERT_GE(writer, 0);
    // The whole tree is compared, padding included, so a file mixed from two writers fails even if
    // its number reads well.
    EXPECT_EQ(saved, settingsOfWriter(writer));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(SettingsFile, SaveIntoAMissingFolderFailsWithTheFileNameAndTheReason) {
    const test::TempFolder folder;
    const std::string file = (folder.path() / "missing" / "preferences.xml").string();
    try {
        ptreeToFile(settingsOfWriter(0), file);
        // Reached only when nothing was thrown; without it, a save that wrongly succeeds would
        // pass.
        FAIL() << "the save should fail";
    } catch (const QOException& error) {
        EXPECT_THAT(error.getMessage(), ::testing::StartsWith("Unable to write to file " + file + ": "));
        EXPECT_THAT(error.getMessage(), ::testing::HasSubstr("No such file or directory"));
    }
}

}  // namespace
}  // namespace kelvor
