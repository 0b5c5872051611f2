/*
 * Saves trees through MATInterfaceWrapper into temporary folders, then checks the files on disk
 * together with the wrapper's counters. A save goes to a numbered directory and a numbered file
 * inside it. A finish flag in the tree makes the following save start the next directory, and a
 * directory that already holds another save is passed over. Saves that fail, whether over the
 * path, the name or the writing, have to raise QOException and leave no new file behind.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "DataFileTestSupport.hpp"
#include "base/Exception.hpp"
#include "datafile/MATInterfaceWrapper.hpp"

namespace kelvor::test {
namespace {

namespace fs = boost::filesystem;

DAQNodeTree smallTree(bool stopFlag = false) {
    DAQNodeTree tree;
    tree["/dev8/demods/0/sample"] = nodeOf<qoDemodSample>({{qoDemodSample{}}});
    tree.stopFlag = stopFlag;
    return tree;
}

TEST(MATSave, CountersFollowTheFinishFlags) {
    TempFolder folder;
    MATInterfaceWrapper wrapper(folder.path(), "base", 5);
    // The third tree carries the flag. It is still written as base_005/base_00002.mat, but
    // saveTree already returns 6, and the fourth save opens base_006 with file number 0.
    const bool finish[] = {false, false, true, false};
    const uint64_t expected[] = {5, 5, 6, 6};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wrapper.saveTree(smallTree(finish[i])), expected[i]);
    }
    EXPECT_EQ(filesBelow(folder.path()),
              (std::vector<std::string>{"base_005/base_00000.mat", "base_005/base_00001.mat",
                                        "base_005/base_00002.mat", "base_006/base_00000.mat"}));
    // Only the file in the new directory counts here; the three in base_005 no longer do.
    EXPECT_EQ(wrapper.getSavedBytes(), fs::file_size(folder.path() + "/base_006/base_00000.mat"));
}

TEST(MATSave, EmptySaveIs184Bytes) {
    TempFolder folder;
    MATInterfaceWrapper wrapper(folder.path(), "sweep", 0);
    EXPECT_EQ(wrapper.saveFiltered(smallTree(), {}), 0u);
    // The file is written even though the tree's node is left out: 128 bytes of header and 56
    // bytes of content.
    EXPECT_EQ(fileBytes(folder.path() + "/sweep_000/sweep_00000.mat").size(), 184u);
}

TEST(MATSave, NeverReplacesAnotherSave) {
    TempFolder folder;
    MATInterfaceWrapper first(folder.path(), "sweep", 0);
    first.save(smallTree());
    const std::string before = fileBytes(folder.path() + "/sweep_000/sweep_00000.mat");
    // A second save of the same module starting from the same counter.
    MATInterfaceWrapper second(folder.path(), "sweep", 0);
    // sweep_000 exists already, so this save moves on to directory 1 and returns that number.
    EXPECT_EQ(second.save(DAQNodeTree()), 1u);
    EXPECT_EQ(fileBytes(folder.path() + "/sweep_000/sweep_00000.mat"), before);
    EXPECT_EQ(fileBytes(folder.path() + "/sweep_001/sweep_00000.mat").size(), 184u);
    // Counters never go down.
    second.setDirectoryCounter(0);
    // The request for 0 is ignored because the counter already stands at 1, while the later
    // request for 4 takes effect.
    EXPECT_EQ(second.getDirectoryCounter(), 1u);
    second.setDirectoryCounter(4);
    EXPECT_EQ(second.save(DAQNodeTree()), 4u);
    // The file number starts again in the new directory. Carried over from directory 1, it would
    // now be 2.
    EXPECT_EQ(second.getFileCounter(), 1u);
}

TEST(MATSave, PathLengthLimit) {
    TempFolder folder;
    // folder + "/" + "b_000" + "/" + "b_00000.mat" is folder + 19 characters.
    const std::size_t fixed = folder.path().size() + 19;
    for (std::size_t length : {260u, 261u}) {
        SCOPED_TRACE(length);
        // The slash before the run of d belongs to the 19: 1 + 1 + 5 + 1 + 11. The final path is
        // thus exactly length characters long. The subtraction is unsigned, so the temporary
        // folder's own path must stay within 241 characters.
        const std::string directory = folder.path() + "/" + std::string(length - fixed, 'd');
        MATInterfaceWrapper wrapper(directory, "b", 0);
        if (length <= 260) {
            EXPECT_EQ(wrapper.save(smallTree()), 0u);
            EXPECT_TRUE(fs::exists(directory + "/b_000/b_00000.mat"));
        } else {
            try {
                wrapper.save(smallTree());
                ADD_FAILURE() << "no error";
            } catch (const QOException& error) {
                EXPECT_EQ(error.getMessage(), "Too long path string '" + directory + "/b_000/b_00000.mat'.");
                EXPECT_EQ(error.getResultCode(), 0x8000);
            }
            // The length is checked before anything is created, so the refused save leaves no
            // directory either.
            EXPECT_FALSE(fs::exists(directory + "/b_000"));
        }
    }
}

TEST(MATSave, BadNamesAreRefused) {
    TempFolder folder;
    for (const char* base : {"", "..", "a/b", "a\nb"}) {
        SCOPED_TRACE(base);
        MATInterfaceWrapper wrapper(folder.path(), base, 0);
        EXPECT_THROW(wrapper.save(smallTree()), QOException);
    }
    EXPECT_TRUE(filesBelow(folder.path()).empty());
}

// Write failures raise with the path and leave nothing under a final name; the counters stay.
TEST(MATSave, FailuresLeaveNoFileUnderAFinalName) {
    // breakIt runs after a first good save, so base_000 already exists when it is called. repair
    // undoes what would otherwise disturb later cases.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> breakIt;
        std::function<void()> repair;
    };
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    DAQNodeTree big;
    // 2000 samples make a file well beyond the 4096-byte limit set below, so that write breaks off
    // partway.
    auto node = nodeOf<qoDemodSample>({std::vector<qoDemodSample>(2000)});
    big["/dev8/demods/0/sample"] = node;
    const Case cases[] = {
        {"read-only folder", [](const std::string& f) { ::chmod((f + "/base_000").c_str(), 0555); }, [] {}},
        {"file size limit",
         [&](const std::string&) {
             // By default this signal ends the process when a file outgrows the limit. Ignored, it
             // lets the write fail with an error that the wrapper can report.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             // Only the soft limit is lowered, because an unprivileged process can raise it again
             // up to the hard limit.
             small.rlim_cur = 4096;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &saved); }},
        {"final name taken",
         [](const std::string& f) { fs::create_directory(f + "/base_000/base_00001.mat"); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() == 0 && std::string(c.what) == "read-only folder") {
            continue;  // permissions do not bind root
        }
        TempFolder folder;
        MATInterfaceWrapper wrapper(folder.path(), "base", 0);
        // This save uses file number 0, so the failing one aims at base_00001.mat, the name that
        // the last case occupies with a directory.
        wrapper.save(smallTree());
        const uint64_t bytesBefore = wrapper.getSavedBytes();
        c.breakIt(folder.path());
        try {
            wrapper.save(big);
            ADD_FAILURE() << "no error";
        } catch (const QOException& error) {
            EXPECT_NE(error.getMessage().find(folder.path() + "/base_000/"), std::string::npos)
                << error.getMessage();
            EXPECT_EQ(error.getResultCode(), 0x8000);
        }
        // Limit and permissions are restored before the folder is listed and later removed. The
        // checks above are EXPECTs, which do not leave the test, so a failed one cannot skip this
        // step.
        c.repair();
        ::chmod((folder.path() + "/base_000").c_str(), 0755);
        // A partly written file under any other name would show up here too. The directory named
        // base_00001.mat is not listed, since filesBelow reports files only.
        EXPECT_EQ(filesBelow(folder.path()), std::vector<std::string>{"base_000/base_00000.mat"});
        // The counter still names the number that failed, so a later save would use it again.
        EXPECT_EQ(wrapper.getFileCounter(), 1u);
        EXPECT_EQ(wrapper.getSavedBytes(), bytesBefore);
    }
}

}  // namespace
}  // namespace kelvor::test
