/*
 * Tests how the server finds its folders and builds file names inside them. WebServerProperties
 * fills empty options from the environment and the program's own location, and later look-ups join
 * names to those folders. The fixtures run on temporary folders and on environment variables that
 * are put back afterwards, so the tests do not depend on the user's real home. Further tests cover
 * path joining, the creation of folders with its error texts, the choice between user and factory
 * settings, and the refusal of names that lead out of their folder.
 */
#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/QOFolder.hpp"
#include "base/WebServerProperties.hpp"

#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Each name may be listed only once: a second entry would save the value just set in place of
    // the original.
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // Copied into a string before apply() runs, because setenv may invalidate the pointer
            // from getenv.
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    // Nested objects are destroyed in reverse order, so an inner one first brings back the values
    // the outer one had set.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            apply(name.c_str(), value);
        }
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    // nullopt stands for a variable that was not set, which is restored by unsetting it and not by
    // an empty value.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Only the three folder options vary in these tests; the other arguments are fixed fillers.
WebServerProperties withFolders(const std::string& resources, const std::string& settings,
                                const std::string& data) {
    return WebServerProperties("0.0.0.0", {8006}, true, true, "127.0.0.1", 8005, resources, settings, data, 0,
                               5);
}

std::string programShare() {
    // Goes up from the folder of the running program: "/opt/k/bin/tests" gives "/opt/k/share".
    // Computed at run time because the expected paths depend on where the test binary lies.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().lexically_normal() / "share";
}

class FolderDefaultsTest : public testing::Test {
protected:
    // Must be declared before environment_, whose initialiser uses its path. In destruction the
    // order is reversed, so HOME is restored before this folder object goes.
    test::TempFolder home_;
    ScopedEnvironment environment_{{"HOME", home_.path().string()},
                                   {"XDG_DOCUMENTS_DIR", std::nullopt},
                                   {"XDG_CONFIG_HOME", std::nullopt}};
};

TEST_F(FolderDefaultsTest, EmptyOptionsTakeTheWellKnownFolders) {
    const auto home = home_.path().string();
    const auto properties = withFolders("", "", "");
    EXPECT_EQ(properties.homePath, programShare() + "/Norvale/Velmar/WebServer");
    EXPECT_EQ(properties.resourcePath, programShare() + "/Norvale/Velmar/WebServer/html");
    EXPECT_EQ(properties.settingPath, home + "/.config/Norvale/Velmar/WebServer/setting");
    EXPECT_EQ(properties.dataPath, home + "/Documents/Norvale/Velmar/WebServer");
    EXPECT_EQ(properties.logPath, "/logs/Velmar");
    EXPECT_EQ(properties.mediaPath, "/media");

    // The user's folders are made by the lookup; the program's own folders are not.
    EXPECT_TRUE(fs::is_directory(home_.path() / "Documents"));
    EXPECT_TRUE(fs::is_directory(home_.path() / ".config"));
    EXPECT_FALSE(fs::exists(properties.settingPath));
    EXPECT_FALSE(fs::exists(properties.dataPath));
    // An empty name gives the folder itself, without a trailing separator.
    EXPECT_EQ(properties.getResourceFilePath(""), properties.resourcePath);
}

TEST_F(FolderDefaultsTest, GivenOptionsAndVariablesWin) {
    // Overrides the fixture's unset variables for this test. The trailing slash in "/Docs/" must
    // not lead to a double one in the data path.
    ScopedEnvironment xdg{{"XDG_DOCUMENTS_DIR", home_.path().string() + "/Docs/"},
                          {"XDG_CONFIG_HOME", home_.path().string() + "/cfg"}};
    const auto fromVariables = withFolders("/d/ui", "", "");
    // With a resource folder given, homePath follows it instead of the program's share folder.
    EXPECT_EQ(fromVariables.homePath, "/d/ui");
    EXPECT_EQ(fromVariables.resourcePath, "/d/ui");
    EXPECT_EQ(fromVariables.settingPath, home_.path().string() + "/cfg/Norvale/Velmar/WebServer/setting");
    EXPECT_EQ(fromVariables.dataPath, home_.path().string() + "/Docs/Norvale/Velmar/WebServer");

    // The variables are still set here, so this shows that an option beats them.
    const auto given = withFolders("/r", "/s", "/d");
    EXPECT_EQ(given.settingPath, "/s");
    EXPECT_EQ(given.dataPath, "/d");
    EXPECT_EQ(given.getResourceFilePath("doRuzoConfig.xml"), "/r/doRuzoConfig.xml");
}

TEST(QOFolderTest, FailuresNameTheFolderKind) {
    // All three have to go, since either XDG variable would still supply a folder without HOME.
    ScopedEnvironment noHome{
        {"HOME", std::nullopt}, {"XDG_DOCUMENTS_DIR", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}};
    struct Case {
        QOFolder::DirectoryType type;
        const char* message;
    };
    const Case cases[] = {
        {QOFolder::DOCUMENTS,
         "Could not identify/create the user data directory or directory is not accessible."},
        {QOFolder::APPLICATION_DATA,
         "Could not identify/create the user setting directory or directory is not accessible."},
    };
    for (const auto& c : cases) {
        try {
            QOFolder::getQOFolder(c.type);
            ADD_FAILURE() << c.message;
        } catch (const QOException& error) {
            EXPECT_EQ(error.getMessage(), c.message);
            EXPECT_EQ(error.getResultCode(), 0x8000);
        }
    }
    // Without HOME the constructor cannot fill the setting folder.
    EXPECT_THROW(withFolders("/r", "", "/d"), QOException);

    try {
        // A value outside the enum is a programming error and is told apart by type: the handler
        // for QOException comes first, or the one for std::exception would take both.
        QOFolder::getQOFolder(static_cast<QOFolder::DirectoryType>(7));
        ADD_FAILURE();
    } catch (const QOException&) {
        ADD_FAILURE() << "a plain standard exception was expected";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Unknown directory type.");
    }
}

TEST(JoinPathTest, OneSeparatorBetweenParts) {
    // A slash, a backslash or a colon at the end of the left part already counts as a separator,
    // so "C:" and "b" give "C:b". If either part is empty, the other comes back unchanged.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"C:", "b", "C:b"},     {"a\\", "b", "a\\b"},
        {"/a", "", "/a"},    {"", "b", "b"},       {"/", "logs", "/logs"},
    };
    for (const auto& [left, right, joined] : cases) {
        EXPECT_EQ(joinPath(left, right), joined) << left << " + " << right;
    }
}

class CreateDirectoriesTest : public testing::Test {
protected:
    // Returns the result code of the failure, or 0 on success, in which case message keeps its old
    // content.
    static int32_t codeOf(const std::string& path, std::string& message) {
        try {
            createDirectories(path);
        } catch (const QOException& error) {
            message = error.getMessage();
            return error.getResultCode();
        }
        return 0;
    }

    test::TempFolder temp_;
};

TEST_F(CreateDirectoriesTest, MakesParentsAndLeavesTheUsersFilesAlone) {
    const auto nested = temp_.path() / "a" / "b" / "c";
    EXPECT_TRUE(createDirectories(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(fs::is_empty(nested)) << "the write test leaves nothing behind";

    std::ofstream(nested / "Info.txt") << "the user's notes";
    EXPECT_TRUE(createDirectories(nested.string()));
    EXPECT_TRUE(isWritableDirectory(nested.string()));
    std::ifstream notes(nested / "Info.txt");
    std::string kept;
    std::getline(notes, kept);
    EXPECT_EQ(kept, "the user's notes");
    // One entry in all: the second call left no file of its own beside the notes.
    EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1);
}

TEST_F(CreateDirectoriesTest, FoldersThatCannotBeMadeOrWrittenRaise0x8011) {
    // Both characters need escaping in the message, which quotes the path with '&' as the escape
    // sign: plain"file& appears as plain&"file&&.
    const auto file = temp_.path() / "plain\"file&";
    std::ofstream(file) << "x";
    std::string message;
    // A regular file stands where a parent folder is needed, so the creation fails for any user,
    // root included.
    EXPECT_EQ(codeOf((file / "sub").string(), message), 0x8011);
    EXPECT_EQ(message.rfind(
                  "Could not create directory '\"" + temp_.path().string() + "/plain&\"file&&/sub\"'. ", 0),
              0U)
        << message;
    EXPECT_GT(message.size(), message.find("'. ") + 3) << "the system's reason follows";

    // Not even root may create files in /proc.
    EXPECT_FALSE(isWritableDirectory("/proc"));
    // The folder exists and only the write test fails: the code is the same, but the text speaks
    // of access instead of creation.
    EXPECT_EQ(codeOf("/proc", message), 0x8011);
    EXPECT_EQ(message, "Could not access directory '\"/proc\"'.");
}

class SettingFilesTest : public testing::Test {
protected:
    // The members below build on each other in the order of declaration. Neither the setting nor
    // the resource folder exists yet, so a test can see which calls create them.
    test::TempFolder temp_;
    const std::string settings_ = (temp_.path() / "user" / "setting").string();
    const std::string resources_ = (temp_.path() / "html").string();
    WebServerProperties properties_ = withFolders(resources_, settings_, temp_.path().string());
};

TEST_F(SettingFilesTest, SettingFolderIsMadeOnFirstLookUp) {
    EXPECT_EQ(properties_.getSettingFilePath("a.xml"), settings_ + "/a.xml");
    EXPECT_TRUE(fs::is_directory(settings_));
    EXPECT_FALSE(fs::exists(settings_ + "/a.xml"));

    // A file in place of the folder is left for the caller to stumble over.
    const auto blocked = withFolders(resources_, settings_ + "/a.xml", temp_.path().string());
    std::ofstream(settings_ + "/a.xml") << "x";
    // The look-up returns the joined name without an error although no folder can be made there.
    EXPECT_EQ(blocked.getSettingFilePath("b.xml"), settings_ + "/a.xml/b.xml");
}

TEST_F(SettingFilesTest, UserCopyElseFactoryCopyWithOneStatusLine) {
    test::LogCapture log(logging::status);
    // The factory path is returned without a check that the file exists: nothing has been created
    // under resources_ here.
    EXPECT_EQ(properties_.getUserOrFactorySettingsFile("dev.xml"), resources_ + "/dev.xml");
    EXPECT_FALSE(fs::exists(settings_)) << "the fallback creates no folder";
    ASSERT_EQ(log.records().size(), 1U);
    EXPECT_EQ(log.records()[0], "[status] User settings file \"" + settings_ + "/dev.xml\" not found. " +
                                    "Will load factory default settings from \"" + resources_ +
                                    "/dev.xml\".");

    fs::create_directories(settings_);
    std::ofstream(settings_ + "/dev.xml") << "<x/>";
    EXPECT_EQ(properties_.getUserOrFactorySettingsFile("dev.xml"), settings_ + "/dev.xml");
    // Still the one record from before: finding the user's copy logs nothing.
    EXPECT_EQ(log.records().size(), 1U);
}

TEST_F(SettingFilesTest, NamesThatLeaveTheirFolderAreRefused) {
    fs::create_directories(settings_);
    fs::create_directories(resources_ + "/sub");
    // Points to a parent of the setting folder, so "out/a.xml" looks harmless as text and leaves
    // the folder only once the link is followed.
    fs::create_directory_symlink(temp_.path(), settings_ + "/out");
    fs::create_directory_symlink(resources_ + "/sub", resources_ + "/in");
    std::ofstream(resources_ + "/sub/dev.xml") << "<x/>";

    // Covers climbing, absolute and linked names. "sub/../../a.xml" goes down one level and up
    // two, ending one above the folder. Backslashes count as separators here too, although Linux
    // allows them in file names.
    const char* const refused[] = {"../a.xml", "..",        "sub/../../a.xml", "/etc/passwd",
                                   "\\a.xml",  "..\\a.xml", "out/a.xml",       "out"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(properties_.getSettingFilePath(name), QOException);
        // The user-or-factory look-up must refuse as well, and not quietly fall back to the
        // factory folder.
        EXPECT_THROW(properties_.getUserOrFactorySettingsFile(name), QOException);
    }
    try {
        properties_.getResourceFilePath("../x.html");
        ADD_FAILURE() << "no error";
    } catch (const QOException& error) {
        EXPECT_EQ(error.getResultCode(), 0x8011);
        EXPECT_EQ(error.getMessage(),
                  "File name '\"../x.html\"' is not a relative path inside '\"" + resources_ + "\"'.");
    }

    // Names that stay inside, through a link inside the folder too, are joined as before.
    EXPECT_EQ(properties_.getResourceFilePath("sub/dev.xml"), resources_ + "/sub/dev.xml");
    EXPECT_EQ(properties_.getResourceFilePath("in/dev.xml"), resources_ + "/in/dev.xml");
    // Two dots inside a name are no parent step; only a whole ".." component is.
    EXPECT_EQ(properties_.getResourceFilePath("a..b.xml"), resources_ + "/a..b.xml");
    // "new" does not exist yet, so the check has to cope with names whose folders are still to be
    // made.
    EXPECT_EQ(properties_.getSettingFilePath("new/a.xml"), settings_ + "/new/a.xml");
}

}  // namespace
}  // namespace kelvor
