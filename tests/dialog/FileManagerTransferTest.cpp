/*
 * Tests file transfer in both directions against real files. For a download it selects nodes,
 * takes the file or runs the maker that builds it, and compares the bytes, unpacking archives with
 * libzip. For an upload it hands over the parts and checks the outcome, the reply, the message
 * dialog and what is on disk. Two failure tests change process-wide state, the TMPDIR variable and
 * the file size limit, and put it back before they check results.
 */
#include "FileManagerTestSupport.hpp"
#include "base/DownloadBody.hpp"
#include "base/HTTPUpload.hpp"
#include "base/UploadParts.hpp"
#include "client/QOAPIException.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <csignal>

#include <map>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using test::FileManagerFixture;

// Entry name to content, read back with the archive's own reader (which checks each entry's CRC).
std::map<std::string, std::string> zipEntries(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller. The archive reads from it in place, so the bytes
    // must stay alive until zip_close().
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    std::map<std::string, std::string> entries;
    if (archive == nullptr) {
        // A successful open takes over the source; after a failed one it still belongs to the
        // caller and has to be freed here.
        zip_source_free(source);
        // ASSERT macros need a function returning void, so this records the failure and returns an
        // empty map.
        ADD_FAILURE() << "not a ZIP archive";
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size)) << stat.name;
        zip_fclose(file);
        entries[stat.name] = content;
    }
    zip_close(archive);
    return entries;
}

// Meant for comparing before and after: archives that other runs left in the shared temporary
// folder then do not matter.
std::size_t temporaryArchives() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        count += entry.path().filename().string().rfind("kelvor-zip-", 0) == 0 ? 1 : 0;
    }
    return count;
}

struct Download {
    std::string bytes;
    // The extension without its dot; the name comes without it: "a.csv" gives type "csv" and name
    // "a".
    std::string type;
    std::string name;
    // The file was made after the element's call, as the server makes it away from the session.
    bool madeLater = false;
};

// Downloads of the file manager go out as files, read here as a connection does, block by block. An
// archive is not built during the element's call: its maker runs here after it.
Download download(HTMLObjectFileManager& manager) {
    DownloadBody out;
    Download result;
    manager.downloadData(out, result.type, result.name);
    // Nothing may be sent from memory: the content has to come as a file or through a maker.
    EXPECT_TRUE(out.takeBytes().empty());
    std::unique_ptr<FileBody> file = out.takeFile();
    if (const DownloadBody::FileMaker maker = out.takeFileMaker()) {
        // A body carries either a finished file or a maker, not both.
        EXPECT_FALSE(file);
        file = maker();
        result.madeLater = true;
    }
    // Also catches a maker that returned no file.
    if (!file) {
        ADD_FAILURE() << "no file to send";
        return result;
    }
    std::array<char, 4096> block{};
    // A count of 0 marks the end. The 100004 bytes of the large test file need at least 25 blocks
    // of 4096.
    while (const std::size_t count = file->read(block.data(), block.size())) {
        result.bytes.append(block.data(), count);
    }
    return result;
}

TEST(FileManagerTransferTest, OneFileIsSentAsItIsAndAnythingElseAsAZipOfRegularFiles) {
    FileManagerFixture f;
    const std::string csv = "1,2\n" + std::string(100000, '7');
    FileManagerFixture::write(f.data / "run1" / "a.csv", csv);
    FileManagerFixture::write(f.data / "run1" / "sub" / "b.txt", "b");
    // This folder and the two links below are inside the selection but must leave no entry in the
    // archive.
    fs::create_directories(f.data / "run1" / "empty");
    fs::create_directory_symlink("/etc", f.data / "run1" / "etc");
    fs::create_symlink("/etc/passwd", f.data / "run1" / "passwd");
    FileManagerFixture::write(f.settings / "s.xml", "<s/>");
    f.make();

    f.select({f.data / "run1" / "a.csv"});
    const Download file = download(*f.manager);
    EXPECT_EQ(file.bytes, csv);
    EXPECT_FALSE(file.madeLater);
    EXPECT_EQ(file.type, "csv");
    EXPECT_EQ(file.name, "a");

    const std::size_t before = temporaryArchives();
    f.select({f.data / "run1", f.settings / "s.xml"});
    const Download first = download(*f.manager);
    const Download second = download(*f.manager);
    EXPECT_EQ(first.type, "zip");
    EXPECT_TRUE(first.madeLater);
    EXPECT_EQ(first.name.rfind("data__", 0), 0U) << first.name;
    // Entry names start at the selected item, not at its root: the folder gives "run1/...", the
    // file from the other root just "s.xml".
    const std::map<std::string, std::string> expected = {
        {"run1/a.csv", csv}, {"run1/sub/b.txt", "b"}, {"s.xml", "<s/>"}};
    EXPECT_EQ(zipEntries(first.bytes), expected);
    EXPECT_EQ(zipEntries(second.bytes), expected) << "a second download in the same second";
    EXPECT_EQ(temporaryArchives(), before) << "the archives are removed";
}

TEST(FileManagerTransferTest, DownloadWithoutSelectionIsRefused) {
    FileManagerFixture f;
    f.make();
    // Needed because a new tree starts with its first root selected.
    f.command("select_nodes", {});
    EXPECT_THROW(download(*f.manager), QOAPIException);
    EXPECT_EQ(f.title(), "Download operation failed!");
}

// An archive that cannot be made fails its download, and the page says why: the browser alone shows only a
// failed download.
TEST(FileManagerTransferTest, AnArchiveThatCannotBeMadeIsToldOnThePage) {
    FileManagerFixture f;
    FileManagerFixture::write(f.settings / "s.xml", "<s/>");
    FileManagerFixture::write(f.settings / "sub" / "t.xml", "<t/>");
    f.make();
    f.select({f.settings / "s.xml", f.settings / "sub"});
    // Without a temporary folder the archive goes to the data folder, which is gone when it is made.
    const char* temporary = std::getenv("TMPDIR");
    // Copied, because setenv() may invalidate the pointer that getenv() returned.
    const std::string kept = temporary != nullptr ? temporary : "";
    ::setenv("TMPDIR", (f.data / "missing").c_str(), 1);
    DownloadBody out;
    std::string type;
    std::string name;
    // Runs while TMPDIR names a missing folder. The place of the archive is settled in this call,
    // so the variable can be restored before the maker runs.
    f.manager->downloadData(out, type, name);
    // A variable that was not set is removed again, not left behind empty.
    temporary != nullptr ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
    const DownloadBody::FileMaker maker = out.takeFileMaker();
    ASSERT_TRUE(maker);
    fs::remove_all(f.data);
    // No message yet, since the failure comes only when the maker runs.
    EXPECT_EQ(f.title(), "");
    try {
        maker();
        ADD_FAILURE() << "an archive was made";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "Error in creating zip file: cannot open zip file");
    }
    // The maker runs outside the session, so its report reaches the dialog with the next pass.
    f.ui.pass();
    EXPECT_EQ(f.title(), "Download operation failed!");
    EXPECT_EQ(f.message(), "Error in creating zip file: cannot open zip file\n");
}

test::UploadParts uploadOf(const std::string& name, const std::string& content = "up") {
    return test::UploadParts(name, content);
}

TEST(FileManagerTransferTest, UploadsStoreOnePlainNewNameInTheSelectedFolderOnly) {
    FileManagerFixture f({.settingsReadOnly = true});
    FileManagerFixture::write(f.data / "run1" / "a.csv", "a");
    f.make();
    struct Case {
        std::string name;
        fs::path selected;
        std::string report;
    };
    // If the first two names were followed, they would end in the data root and in the folder
    // above the roots, where the checks after the loop look. The last name is 256 bytes, one over
    // the limit.
    const Case cases[] = {
        {"../x", f.data / "run1", "File name \"../x\" is not a plain file name. Ignoring upload.\n"},
        {(f.folder.path() / "abs").string(), f.data / "run1",
         "File name \"" + (f.folder.path() / "abs").string() + "\" is not a plain file name. Ignoring upload.\n"},
        {"a.csv", f.data / "run1",
         "File \"a.csv\" in directory \"" + (f.data / "run1").string() + "\" already exists. Ignoring upload.\n"},
        {"s.xml", f.settings, "Not possible to write to " + f.settings.string() + ". Ignoring upload.\n"},
        {std::string(256, 'n'), f.data / "run1",
         "The name \"" + std::string(256, 'n') +
             "\" is longer than the file system allows (255 bytes). Ignoring upload.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one title, so without this the first refusal would satisfy the later
        // ones too.
        f.clearMessage();
        f.select({c.selected});
        std::ostringstream reply;
        EXPECT_EQ(f.manager->upload(uploadOf(c.name), "upload_nodes", reply), UploadOutcome::refused);
        EXPECT_EQ(reply.str(), c.report);
        EXPECT_EQ(f.title(), "File upload operation failed");
    }
    EXPECT_FALSE(fs::exists(f.data / "x"));
    EXPECT_FALSE(fs::exists(f.folder.path() / "abs"));
    // The refused upload carried "up", so "a" shows that the existing file was not overwritten.
    EXPECT_EQ(FileManagerFixture::read(f.data / "run1" / "a.csv"), "a");
    EXPECT_TRUE(fs::is_empty(f.settings));

    f.clearMessage();
    f.select({f.data / "run1" / "a.csv"});
    std::ostringstream reply;
    f.manager->upload(uploadOf("b.csv", "b"), "upload_nodes", reply);
    f.manager->upload(uploadOf("c.csv", "c"), "upload_nodes", reply);
    EXPECT_EQ(FileManagerFixture::read(f.data / "run1" / "b.csv"), "b") << "a selected file's folder takes the upload";
    EXPECT_EQ(FileManagerFixture::read(f.data / "run1" / "c.csv"), "c");
    EXPECT_EQ(f.title(), "File upload successful");
    // The second message is added to the first after a blank line, as nothing cleared the dialog
    // between the uploads.
    EXPECT_EQ(f.message(), "File \"b.csv\" successfully uploaded.\n\nFile \"c.csv\" successfully uploaded.\n");
}

// The folder view of the selected folder lists what was uploaded into it once the tree refreshed.
TEST(FileManagerTransferTest, AnUploadShowsInTheFolderViewAfterTheRefresh) {
    FileManagerFixture f;
    FileManagerFixture::write(f.data / "in" / "d1.txt", "d");
    f.make();
    f.select({f.data / "in"});
    // Renders once before the upload, so that the text checked later comes from a render after the
    // refresh.
    f.render();
    std::ostringstream reply;
    EXPECT_EQ(f.manager->upload(uploadOf("a1.txt", "a"), "upload_nodes", reply), UploadOutcome::stored);
    // The directory monitor tells of the new file before the page's next poll renders.
    f.ui.subscription.notifyThreadSync("/local/fm/treeupdate");
    f.ui.pass();
    const std::string shown = f.render();
    EXPECT_NE(shown.find("<td>a1.txt</td>"), std::string::npos) << shown;
}

// A write that fails half-way (here at the file size limit, which binds every user) leaves nothing.
TEST(FileManagerTransferTest, AFailedWriteGetsAMessageAndNoPartialFile) {
    FileManagerFixture f;
    fs::create_directories(f.data / "target");
    f.make();
    f.select({f.data / "target"});
    std::ostringstream reply;
    {
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with "File too large" instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        // Lowers only the soft limit, which a process may raise again up to the hard one without
        // privileges.
        small.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // 4194304 bytes against a limit of 1024, so the write fails after a part could be stored.
        // The limit binds the whole process and is lifted right after.
        f.manager->upload(uploadOf("x.csv", std::string(1 << 22, 'x')), "upload_nodes", reply);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(reply.str(), "Not possible to write to " + (f.data / "target").string() +
                               ": File too large. Ignoring upload.\n");
    EXPECT_EQ(f.title(), "File upload operation failed");
    EXPECT_TRUE(fs::is_empty(f.data / "target"));
}

}  // namespace
}  // namespace kelvor
