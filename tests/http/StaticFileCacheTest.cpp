/*
 * Compares the pointers the cache returns to tell a kept copy from a fresh read: one copy is
 * shared while the file stays as it is, and a changed, oversized or evicted file is read anew. The
 * fixture writes real files into a temporary folder and opens them through resource_folder, so
 * each check runs against the state on disk.
 */
#include "http/StaticFileCache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvor::http::server {
namespace {

class StaticFileCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("kelvor-cache-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The file, written, as the static route opens it.
    resource_file write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return opened(name);
    }
    resource_file opened(const std::string& name) {
        return std::move(resource_folder(folder_.string()).open("/" + name).value());
    }

    std::filesystem::path folder_;
};

TEST_F(StaticFileCacheTest, SharesOneCopyUntilTheFileChanges) {
    static_file_cache cache(16, 64);
    const auto file = write("a.txt", "first");
    const auto once = cache.contents(file);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(*once, "first");
    EXPECT_EQ(once, cache.contents(file)) << "no second copy";

    EXPECT_EQ(*cache.contents(write("a.txt", "second text")), "second text");
    EXPECT_EQ(*once, "first") << "a reply still sending the old copy keeps it";
}

TEST_F(StaticFileCacheTest, KeepsNoFileOverItsLimitAndStaysWithinItsBudget) {
    static_file_cache cache(16, 24);
    const auto large = write("large.bin", std::string(17, 'x'));
    EXPECT_NE(cache.contents(large), cache.contents(large)) << "read each time, not kept";
    const auto a = write("a.txt", std::string(16, 'a'));
    const auto b = write("b.txt", std::string(16, 'b'));
    const auto first_a = cache.contents(a);
    cache.contents(b);  // over the budget with a: a goes
    // The file is opened again but not rewritten, so eviction alone explains the new copy: 16 + 16
    // bytes exceed the budget of 24. Holding first_a keeps the old address taken, so a fresh copy
    // cannot land on it.
    EXPECT_NE(first_a, cache.contents(opened("a.txt")));
}

}  // namespace
}  // namespace kelvor::http::server
