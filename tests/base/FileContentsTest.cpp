/*
 * Checks that readWholeFile returns a file's bytes exactly, replaces what the string held before,
 * and reports missing files and folders with false.
 */
#include "base/FileContents.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/TempFolder.hpp"

namespace kelvor {
namespace {

TEST(ReadWholeFileTest, ReadsBinaryContentExactly) {
    test::TempFolder folder;
    const auto file = folder.path() / "data.bin";
    std::string written(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < written.size(); ++i) {
        written[i] = static_cast<char>(i * 131 % 251);
    }
    std::ofstream(file, std::ios::binary) << written;

    // Old content that must be gone after the read.
    std::string read = "stale";
    ASSERT_TRUE(readWholeFile(file, read));
    EXPECT_EQ(read, written);

    // Cuts the file to zero bytes: an empty file is a success with an empty string, not a failure.
    std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
    ASSERT_TRUE(readWholeFile(file, read));
    EXPECT_TRUE(read.empty());
}

TEST(ReadWholeFileTest, MissingFilesAndFoldersAreNotRead) {
    test::TempFolder folder;
    std::string read;
    EXPECT_FALSE(readWholeFile(folder.path() / "missing.txt", read));
    EXPECT_FALSE(readWholeFile(folder.path(), read));
}

}  // namespace
}  // namespace kelvor
