/*
 * Runs a whole session on a test fixture and checks how writes to its parameter table turn into
 * settings, files, messages and log lines. Writes enter either through root.values() or through
 * session.subscription, and session.update() then runs one pass of callbacks. What a callback
 * writes itself is handled in the pass after, so tests of derived or corrected values call
 * update() twice. Results are read back from the table, from the save and display settings, and
 * from files in the session's own folders.
 */
#include "session/RootParameters.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <filesystem>

#include "base/Exception.hpp"
#include "base/LogCapture.hpp"
#include "session/RootSessionFixture.hpp"
#include "session/SettingsNames.hpp"

namespace kelvor {
namespace {

using test::LogCapture;
using test::RootSession;

TEST(RootParameters, InitGivesTheDefaultsAndBindsEveryPath) {
    RootSession session;
    RootParameters& root = session.start();
    // A callback's own writes reach their callbacks in the next pass.
    session.update();
    session.update();
    EXPECT_EQ(session.subscription.getInt("/local/webserver/revision"), 38985);
    EXPECT_EQ(session.subscription.getString("/local/settingsfile"), "settings");
    EXPECT_DOUBLE_EQ(session.subscription.getDouble("/local/targetframerate"), 10.0);
    EXPECT_EQ(session.subscription.getInt("/local/sessiondialog/start"), -1);
    EXPECT_EQ(session.subscription.getString("/local/streamingdrive"), session.properties.dataPath);
    EXPECT_EQ(root.values().getString("/local/csvdelimiter"), ";");
    // The delimiter is checked in the table and in the save settings, because a default that
    // reached just the table would leave the page and the recorded files disagreeing.
    EXPECT_EQ(session.save.csvDelimiter, ";");
    EXPECT_TRUE(root.values().has("/local/about"));
    // No device is connected: no output selections.
    EXPECT_FALSE(root.values().has("/local/outampsel/0"));
}

// The start already saves the preferences, so the file is removed before each step. Its presence
// or absence afterwards then tells whether that step alone saved.
TEST(RootParameters, PreferencesAreSavedOnceAndThePathFallsBack) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    session.update();
    const auto file = session.settingFile("preferences.xml");
    ASSERT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);

    root.values().set("/local/preferences", true);
    session.update();
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    // This pass handles the path's fall back to 0. If the fallback counted as another request, the
    // file just removed would appear again.
    session.update();
    EXPECT_EQ(session.subscription.getInt("/local/preferences"), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Round trip through the file: the first session changes and saves, the second starts from a copy
// of that file. A value equal to its default would pass even if it were never written or read, so
// a new entry here needs a value that differs from the default.
TEST(RootParameters, PreferencesWrittenAreReadBackByTheNextSession) {
    // Every preference the Config tab sets, each to a value other than its default.
    const struct {
        const char* path;
        int64_t value;
    } choices[] = {
        {"/local/theme", 1},           {"/local/printtheme", 1},
        {"/local/gridtype", 1},        {"/local/resamplingmethod", 1},
        {"/local/csvdelimitersel", 2}, {"/local/localesel", 3},
        {"/local/logformat", 2},       {"/local/buffersize", 25},
        {"/local/logperformance", 1},
    };
    const std::pair<const char*, bool> switches[] = {
        {"/local/dynamiclilayout", false}, {"/local/showplotshortcuts", false}, {"/local/autostart", true}};
    RootSession first;
    RootParameters& root = first.start();
    first.update();
    for (const auto& choice : choices) {
        root.values().set(choice.path, choice.value);
    }
    for (const auto& [path, on] : switches) {
        root.values().set(path, on);
    }
    root.values().set("/local/targetframerate", 24.5);
    first.update();
    first.update();
    const auto file = first.settingFile("preferences.xml");
    // An independent parser has to accept the file as well. Without this check the writer and the
    // reader could agree on text that is not well-formed XML, and the round trip would still
    // succeed.
    EXPECT_EQ(test::pythonXmlError(file), "");

    RootSession second;
    // The file must be in place before start(), which loads it. The lambda is called on the spot
    // and returns the whole text of the first session's file.
    second.writeSettingFile("preferences.xml", [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    RootParameters& next = second.start();
    // The locale and the delimiter follow their selections one pass later.
    second.update();
    second.update();
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.path);
        EXPECT_EQ(next.values().getInt(choice.path), choice.value);
    }
    for (const auto& [path, on] : switches) {
        EXPECT_EQ(next.values().getBool(path), on) << path;
    }
    EXPECT_DOUBLE_EQ(next.values().getDouble("/local/targetframerate"), 24.5);
    EXPECT_EQ(second.display.theme, 1);
    EXPECT_EQ(second.display.printTheme, 1);
    // Grid type 1 arrives as two display settings, enabled and solid.
    EXPECT_TRUE(second.display.gridEnabled);
    EXPECT_TRUE(second.display.gridSolid);
    // These two follow from the selections stored above: delimiter selection 2 gives a tab and
    // locale selection 3 gives "de-CH". The buffer size 25 lies within the accepted range and so
    // comes back unchanged.
    EXPECT_EQ(next.values().getString("/local/csvdelimiter"), "\t");
    EXPECT_EQ(second.save.locale, "de-CH");
    EXPECT_EQ(second.save.bufferSeconds, 25);
}

TEST(RootParameters, WithoutAChosenThemeThePageFollowsTheSystem) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    session.update();
    EXPECT_EQ(root.values().getInt("/local/theme"), SessionDisplaySettings::kSystemTheme);
    boost::property_tree::ptree tree;
    // Writing into a tree shows the stored form without going through the disk. In property_tree,
    // "<xmlattr>" addresses attributes, so the next line reads the attribute themename of the
    // element themeindex.
    root.preferences().writePreferences(tree);
    EXPECT_EQ(tree.get<std::string>("preferences.themeindex.<xmlattr>.themename"), "system");
}

// Values are applied as they are read, not all at the end: the theme index comes before the point
// where the load stops and is kept, while the grid style 2 further on in the file is not taken
// over.
TEST(RootParameters, APreferencesFileWithoutThemeNameStopsThereAndMissingPortIsZero) {
    RootSession session;
    session.writeSettingFile("preferences.xml",
                             "<preferences><themeindex>1</themeindex><printthemeindex>1</printthemeindex>"
                             "<gridstyle>2</gridstyle></preferences>");
    RootParameters& root = session.start();
    session.update();
    EXPECT_EQ(root.values().getInt("/local/theme"), 1);
    // The load stopped at the missing theme name: the grid keeps its default.
    EXPECT_EQ(root.values().getInt("/local/gridtype"), 0);
    EXPECT_EQ(root.preferences().autostart().port, 0);
}

// A selection is an index, and the text it stands for is written to a second path. An index
// outside the list is not an error: delimiter selection 7 gives a comma, as 0 does.
TEST(RootParameters, SelectionsGiveDelimiterAndLocale) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    const struct {
        const char* selection;
        const char* target;
        int64_t value;
        const char* expected;
    } cases[] = {
        {"/local/csvdelimitersel", "/local/csvdelimiter", 0, ","},
        {"/local/csvdelimitersel", "/local/csvdelimiter", 2, "\t"},
        {"/local/csvdelimitersel", "/local/csvdelimiter", 7, ","},
        {"/local/localesel", "/local/locale", 1, ""},
        {"/local/localesel", "/local/locale", 3, "de-CH"},
        {"/local/localesel", "/local/locale", 4, "fr-CH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selection) + " " + std::to_string(c.value));
        // With the file gone before each case, finding it at the end proves that this very change
        // was saved. Neighbouring cases on one path use different values, so that each write is a
        // real change.
        std::filesystem::remove(session.settingFile("preferences.xml"));
        root.values().set(c.selection, c.value);
        session.update();
        session.update();
        EXPECT_EQ(root.values().getString(c.target), c.expected);
        EXPECT_TRUE(std::filesystem::exists(session.settingFile("preferences.xml")));
    }
    // The locale of the last case must have reached both holders, the save settings and the
    // modules.
    EXPECT_EQ(session.save.locale, "fr-CH");
    EXPECT_EQ(session.modules.locale(), "fr-CH");
}

// The size is kept between 1 and 300: 0 and -5 become 1, 1000000 becomes 300, and 30 stays. The
// corrected number also has to replace the written one in the table, or the page would go on
// showing a size that is not in force.
TEST(RootParameters, BufferSizeFromThePageIsClamped) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    for (const auto& [written, kept] :
         {std::pair<int64_t, int64_t>{30, 30}, {0, 1}, {-5, 1}, {1000000, 300}}) {
        SCOPED_TRACE(written);
        session.subscription.set("/local/buffersize", written);
        session.update();
        session.update();
        EXPECT_EQ(session.save.bufferSeconds, kept);
        EXPECT_EQ(root.values().getInt("/local/buffersize"), kept);
    }
}

TEST(RootParameters, RecordingFolderMustLieInsideTheDataFolderOrTheMediaRoot) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    const std::string inside = session.properties.dataPath + "/runs";
    session.subscription.set("/local/streamingdrive", inside);
    session.update();
    // This accepted folder is the value that each refusal below must bring back.
    EXPECT_EQ(session.save.streamingDrive, inside);

    // The second path begins with the data folder's own text but leaves it through "..", so
    // comparing prefixes without resolving the path would let it in. The third is not absolute.
    for (const std::string& outside :
         {std::string("/etc"), session.properties.dataPath + "/../setting", std::string("relative")}) {
        SCOPED_TRACE(outside);
        session.subscription.set("/local/streamingdrive", outside);
        session.update();
        session.update();
        EXPECT_EQ(session.save.streamingDrive, inside);
        EXPECT_EQ(root.values().getString("/local/streamingdrive"), inside);
        EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Error");
    }
}

// A settings name that is not one file name is refused with its reason, never rewritten into another
// name, and a save or load with it, in the same batch or later, writes or reads nothing.
TEST(RootParameters, SettingsFileNamesThatAreNotOneFileAreRefused) {
    // The name stays in the table as typed, even when refused, so the user can correct it. The
    // refusal therefore has to be repeated wherever the name is used, not just where it is
    // entered.
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    // A comma is legal in a file name, so this one passes unchanged. The refusals below concern
    // names that do not stand for exactly one file.
    session.subscription.set("/local/settingsfile", std::string("a,b"));
    session.update();
    EXPECT_EQ(root.values().getString("/local/settingsfile"), "a,b");
    // The last name is one byte too long: 252 characters and the four of ".xml" make 256, where
    // 255 are allowed. A name of 251 would just fit.
    const std::pair<std::string, const char*> cases[] = {
        {"../escape", "may not hold \"/\" or \"\\\": it names one file in its folder."},
        {"sub/dir", "may not hold \"/\" or \"\\\": it names one file in its folder."},
        {"..", "may not be \".\" or \"..\"."},
        {"   ", "may not be empty or blank."},
        {std::string(252, 'n'), "is longer than the file system allows (255 bytes with \".xml\")."},
    };
    for (const auto& [name, reason] : cases) {
        for (const char* control : {"/local/settingssave", "/local/settingsload"}) {
            SCOPED_TRACE(name + " with " + control);
            // Clears the dialog, so that the message checked below cannot be left over from the
            // case before.
            root.values().showMessage("", "");
            // Name and control arrive in the same batch. The save or load must judge the new name,
            // not run with the valid one that was in force before.
            session.subscription.set("/local/settingsfile", name);
            root.values().set(control, true);
            session.update();
            session.update();
            EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Error");
            EXPECT_EQ(root.values().getString("/local/msgdialog/text"),
                      "The settings file name \"" + name + "\" " + reason);
            EXPECT_EQ(root.values().getString("/local/settingsfile"), name) << "kept as typed";
            // Both controls are back at their resting texts, so no save or load is left pending.
            EXPECT_EQ(root.values().getString("/local/settingssavetext"), "Save");
            EXPECT_EQ(root.values().getString("/local/settingsloadtext"), "Load");
        }
    }
    const std::filesystem::path settings(session.properties.settingPath);
    // These are the files that a silent clean-up of the names would have produced: "sub/dir", for
    // example, could have turned into "subdir.xml" or "dir.xml".
    for (const char* written : {"escape.xml", "subdir.xml", "...xml", "   .xml", "dir.xml"}) {
        EXPECT_FALSE(std::filesystem::exists(settings / written)) << written;
    }
    // One folder up is where "../escape" would land if it were simply joined to the settings
    // folder.
    EXPECT_FALSE(std::filesystem::exists(settings.parent_path() / "escape.xml"));
    // The function that builds the path refuses bad names by itself too, by throwing, so a caller
    // that does not come through the table gets no path either.
    EXPECT_THROW(root.settingsFiles().settingFilePath("bad\nname"), QOException);
    EXPECT_THROW(root.settingsFiles().settingFilePath("a/../../b"), QOException);
}

TEST(RootParameters, SettingsControlsFollowTheirFlags) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    root.values().set("/local/settingsdevice", false);
    root.values().set("/local/settingsui", false);
    session.update();
    // The load still has the preferences; the save has nothing left.
    root.values().set("/local/settingssave", true);
    session.update();
    // A save with nothing selected ends quietly: the control returns to its resting text and no
    // dialog opens.
    EXPECT_EQ(root.values().getString("/local/settingssavetext"), "Save");
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "");
}

// An empty name has a message of its own, different from the one for a name made of blanks. It
// appears when the save is asked for.
TEST(RootParameters, EmptySettingsNameOnSaveIsShownAndRunsNothing) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    session.subscription.set("/local/settingsfile", std::string(""));
    session.update();
    root.values().set("/local/settingssave", true);
    session.update();
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Error");
    EXPECT_EQ(root.values().getString("/local/msgdialog/text"),
              "Settings file name cannot be empty. Please enter a valid file name.");
}

TEST(RootParameters, MessageDialogClosesOnConfirmAndCancel) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    root.values().set("/local/about", true);
    session.update();
    // The title holds an HTML character reference, so the text goes to the page as markup and is
    // compared in that form.
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "About Velmar&#174;");
    EXPECT_NE(root.values().getString("/local/msgdialog/text").find("Version 16.04.38985"),
              std::string::npos);
    // Closing works from either side and with either type: confirm comes through the subscription
    // as an integer, cancel through the table as a bool.
    session.subscription.set("/local/msgdialog/confirm", int64_t{1});
    session.update();
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "");
    root.values().set("/local/about", true);
    session.update();
    root.values().set("/local/msgdialog/cancel", true);
    session.update();
    EXPECT_EQ(root.values().getString("/local/msgdialog/text"), "");
}

// A replay reads UIcommands_log_0.txt and runs what follows the tab in each line. Of the three
// lines written here the first and third give a command, and the middle one has no tab and is
// passed over.
TEST(RootParameters, BatchReplayRunsTheSecondFieldOfEachTabbedLine) {
    RootSession session;
    std::vector<std::string> ran;
    // Commands are collected instead of being carried out, so their text and order can be
    // compared.
    session.page.runCommand = [&](const std::string& command) { ran.push_back(command); };
    RootParameters& root = session.start();
    session.update();
    const auto writeBatch = [&] {
        std::ofstream(session.properties.dataPath + "/Log/UIcommands_log_0.txt")
            << "10:00:00\t/?action=set&path=/local/theme&data=1\nno tab here\n10:00:01\t/?action=x\n";
    };
    root.values().set("/local/sessionid", std::string("0"));
    session.update();
    // The batch is written after the session id has taken effect, because taking an id opens that
    // session's own logs in the same folder. For id 0 that log has the very name of the batch
    // file.
    writeBatch();
    root.values().set("/local/batch", int64_t{1});
    session.update();
    // Session 0 replays nothing: the file it would read is its own command log.
    EXPECT_TRUE(ran.empty());

    // The switch goes back to 0 first, so that the 1 below is a change again.
    root.values().set("/local/batch", int64_t{0});
    root.values().set("/local/sessionid", std::string("3"));
    session.update();
    writeBatch();
    root.values().set("/local/batch", int64_t{1});
    session.update();
    EXPECT_EQ(ran, (std::vector<std::string>{"/?action=set&path=/local/theme&data=1", "/?action=x"}));
    // The session's own logs were opened in the log folder.
    EXPECT_TRUE(std::filesystem::exists(session.properties.dataPath + "/Log/UIcommands_log_3.txt"));
    EXPECT_TRUE(std::filesystem::exists(session.properties.dataPath + "/Log/Performance_log_3.txt"));
}

// The page's script errors reach the log as one bounded line each.
TEST(RootParameters, BrowserLogEntriesBecomeOneBoundedWarningLine) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    struct Case {
        const char* what;
        std::string sent;
        std::string logged;
    };
    // Longer than the limit of 4096 characters: the first 4096 are kept and "..." is added to show
    // the cut.
    const std::string longText(5000, 'x');
    const std::vector<Case> cases = {
        {"a plain text", "TypeError: a is undefined (qoclient.js:12:3)",
         "[warning] Log entry from JS: TypeError: a is undefined (qoclient.js:12:3)"},
        {"line breaks cannot forge lines of their own", "first\n[error] forged\r",
         "[warning] Log entry from JS: first [error] forged "},
        {"a long text is cut", longText, "[warning] Log entry from JS: " + longText.substr(0, 4096) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case holds just that case's records. Comparing with a list of
        // one also fails if a line break were to split the entry into two records.
        LogCapture log(logging::warning);
        root.values().set("/local/logentrytransfer", c.sent);
        session.update();
        EXPECT_EQ(log.records(), std::vector<std::string>{c.logged});
    }
}

TEST(RootParameters, SamePlotShortcutValueSavesNothing) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    session.update();
    // This first write is a real change, because shortcuts are shown by default. It puts the value
    // in place that the second write repeats.
    root.values().set("/local/showplotshortcuts", false);
    session.update();
    session.update();
    EXPECT_FALSE(session.display.plotShortcuts);
    std::filesystem::remove(session.settingFile("preferences.xml"));
    root.values().set("/local/showplotshortcuts", false);
    // Two passes, so that a save put off to the following pass would be noticed too.
    session.update();
    session.update();
    EXPECT_FALSE(std::filesystem::exists(session.settingFile("preferences.xml")));
}

}  // namespace
}  // namespace kelvor
