/*
 * Tests the two ways a download body leaves the server: as a file that is read or sent piece by
 * piece, or as bytes collected in memory. A FileBody is fixed to the size the file had on opening,
 * so later growth is ignored and shrinking is an error. The socket test plays both ends of a
 * connection in one thread, sending until the socket is full and then draining it.
 */
#include "base/DownloadBody.hpp"
#include "base/FileBody.hpp"
#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string readInBlocks(FileBody& body, std::size_t blockSize) {
    std::string bytes;
    std::vector<char> block(blockSize);
    // A read of 0 means the end; any block may be shorter than asked for, so only count bytes are
    // appended.
    while (const std::size_t count = body.read(block.data(), block.size())) {
        bytes.append(block.data(), count);
    }
    return bytes;
}

TEST(FileBody, ReadsARegularFileWholeInBlocksAndStopsAtTheSizeItWasOpenedWith) {
    test::TempFolder folder;
    const fs::path path = folder.path() / "a.bin";
    std::string content;
    for (int i = 0; i < 10000; ++i) {
        // 7919 is odd, so every byte value occurs, including zero and line breaks that a text-mode
        // read could spoil.
        content += static_cast<char>(i * 7919 % 256);
    }
    writeFile(path, content);
    std::unique_ptr<FileBody> body = FileBody::open(path.string());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), content.size());
    std::ofstream(path, std::ios::binary | std::ios::app) << "grown after opening";
    // 999 does not divide 10000, so the last block holds only 10 bytes.
    EXPECT_EQ(readInBlocks(*body, 999), content);
    EXPECT_EQ(body->remaining(), 0U);
}

TEST(FileBody, OpensNothingButARegularFileReachedWithoutALink) {
    test::TempFolder folder;
    writeFile(folder.path() / "file", "x");
    fs::create_symlink(folder.path() / "file", folder.path() / "link");
    fs::create_directory(folder.path() / "folder");
    // Opening a fifo for reading normally blocks until a writer comes, and there is none here, so
    // a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(FileBody::open((folder.path() / "file").string()));
    for (const char* name : {"link", "folder", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileBody::open((folder.path() / name).string()));
    }
}

TEST(FileBody, AFileThatShrinksAfterOpeningIsAnErrorNotAShortBody) {
    test::TempFolder folder;
    const fs::path path = folder.path() / "a.bin";
    writeFile(path, std::string(5000, 'a'));
    std::unique_ptr<FileBody> body = FileBody::open(path.string());
    ASSERT_TRUE(body);
    fs::resize_file(path, 100);
    // Of the 5000 bytes announced only 100 are left. Ending with a read of 0 would pass for a
    // complete body, so it has to throw.
    EXPECT_THROW(readInBlocks(*body, 4096), std::runtime_error);
}

// The connection sends a body when its socket has room: each call sends what the socket takes now.
TEST(FileBody, SendsStraightIntoASocketAsFarAsItTakesAndFailsOnAShrunkFile) {
    test::TempFolder folder;
    const fs::path path = folder.path() / "a.bin";
    // Far more than a socket buffer usually holds, so the transfer has to stop and resume.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The pattern repeats every 251 bytes, which divides no power of two, so a block sent
        // twice or from a wrong offset shows up in the comparison.
        content[i] = static_cast<char>(i * 7919 % 251);
    }
    writeFile(path, content);
    int ends[2] = {-1, -1};
    // Both ends must be non-blocking, since one thread writes and reads: a blocking call on a full
    // or empty socket would never return.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    auto body = FileBody::open(path.string());
    ASSERT_TRUE(body);
    std::string received;
    std::vector<char> block(64 * 1024);
    bool sawFullSocket = false;
    while (body->remaining() > 0) {
        body->sendTo(ends[0]);
        // Called again before anything is read, so the socket is still full. The check of
        // remaining() comes first because a finished body returns 0 as well.
        if (body->remaining() > 0 && body->sendTo(ends[0]) == 0) {
            sawFullSocket = true;
        }
        for (ssize_t count; (count = ::read(ends[1], block.data(), block.size())) > 0;) {
            received.append(block.data(), static_cast<std::size_t>(count));
        }
    }
    EXPECT_TRUE(sawFullSocket) << "a full socket takes nothing and the body waits";
    EXPECT_EQ(body->sendTo(ends[0]), 0u) << "nothing more once sent";
    // Not EXPECT_EQ, which would print both strings of 3 MiB on a failure.
    EXPECT_TRUE(received == content) << "the bytes differ";

    auto shrunk = FileBody::open(path.string());
    ASSERT_TRUE(shrunk);
    fs::resize_file(path, 1000);
    EXPECT_THROW(
        {
            while (shrunk->remaining() > 0) {
                shrunk->sendTo(ends[0]);
                // Draining keeps room in the socket; otherwise sendTo could return 0 forever and
                // the loop would not reach the missing bytes.
                while (::read(ends[1], block.data(), block.size()) > 0) {
                }
            }
        },
        std::runtime_error);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(DownloadBody, SendsTheFileHandedOverOrElseTheBytesWritten) {
    test::TempFolder folder;
    writeFile(folder.path() / "file", "from disk");
    DownloadBody written;
    written << "written " << 42;
    EXPECT_FALSE(written.takeFile());
    EXPECT_EQ(written.takeBytes(), "written 42");

    DownloadBody file;
    file.sendFile(FileBody::open((folder.path() / "file").string()));
    std::unique_ptr<FileBody> body = file.takeFile();
    ASSERT_TRUE(body);
    // Nine bytes in blocks of 4 arrive as 4, 4 and 1.
    EXPECT_EQ(readInBlocks(*body, 4), "from disk");
}

}  // namespace
}  // namespace kelvor
