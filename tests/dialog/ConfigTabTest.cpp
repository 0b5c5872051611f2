/*
 * Drives the Config tab through its nodes and through real files in a temporary folder. A test
 * first prepares files, rules or nodes, then builds the tab, and after that writes nodes or calls
 * the tab's update and upload methods. Changes reach the tab in passes, so values are read only
 * after a pass has run. The settings list, the recording drives, the signals to stream, uploads,
 * the time zone text and the supply alert are covered, mostly without a server; only the alert
 * needs the simulator.
 */
#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "base/UploadParts.hpp"
#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "dialog/HTMLTabConfig.hpp"
#include "model/DeviceTestSupport.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the tab reads it. The parent folder must exist, as a failed open is not reported.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A Config tab with id "cfg" and its two selects, its folders below a fresh temporary folder.
// With a connection, the instrument is the simulator's, detected as a session detects it.
struct ConfigTab {
    // With a connection, deviceType is passed on to the detection and holds the instrument's name,
    // such as "dev1001"; without one it is the type to pretend, such as "RQLI".
    explicit ConfigTab(const std::string& deviceType, const std::string& settingsFolder = "settings",
                       DAQConnection* connection = nullptr)
        : ui(connection) {
        // Assigned in the body and not in the initialiser list, because the paths need folder,
        // which is declared after ui.
        ui.settings = WebServerProperties("127.0.0.1", {8006}, false, false, "127.0.0.1", 8004, "",
                                          (folder.path() / settingsFolder).string(),
                                          (folder.path() / "data").string(), 0, 6);
        ui.settings.mediaPath = (folder.path() / "media").string();
        // The data and media folders are created but the settings folder is not, which lets a test
        // leave it missing or put a file in its place.
        fs::create_directories(folder.path() / "data");
        fs::create_directories(folder.path() / "media");
        if (connection != nullptr) {
            ui.device.detectFeatures(*connection, deviceType);
        } else {
            ui.device.detectFeatures(test::readingsOf(deviceType, "", {}));
        }
        // This display name becomes the label of the data folder among the recording drives.
        rule.rfmConfig.pathProperties[ui.settings.dataPath].display = "Data";
    }

    // Kept apart from the constructor so that a test can first write files, change the rule or
    // create nodes that the tab has to find when it starts.
    ConfigTab& build() {
        tab = std::make_shared<detail::HTMLTabConfig>("cfg", "string", "page", ui.context.page,
                                                      ui.context.instrument, ui.context.watchers, rule);
        tab->init();
        // The ids are the tab's id "cfg" followed by the name of the select. Both selects are
        // added before the tab is told that its children are constructed, and the pass then
        // delivers what the tab wrote.
        fileList = addSelect("cfgsettingsfilelist", "/local/settingsfilelist");
        drives = addSelect("cfgrecdrive", "/local/streamingdrivesel");
        tab->onChildrenConstructed();
        ui.pass();
        return *this;
    }

    // The path is given twice: the select shows the node's value, and the tab gets it along with
    // the child.
    std::shared_ptr<HTMLObjectSelect> addSelect(const std::string& id, const std::string& path) {
        auto select =
            std::make_shared<HTMLObjectSelect>(id, "string", "cfg", ui.context.page, ui.context.instrument,
                                               ConfigRule(), std::vector<std::string>{path});
        select->init();
        tab->addChild(select, {path});
        return select;
    }

    // The values of the options in the order the select offers them, so a test can check sorting
    // as well as content.
    std::vector<std::string> values(const HTMLObjectSelect& select) const {
        std::vector<std::string> shown;
        for (const auto& option : select.getOptions()) {
            shown.push_back(option->getValue());
        }
        return shown;
    }
    std::string text(const std::string& path) { return ui.subscription.getString(path); }
    // Makes a string node that belongs to the page around the tab, which these tests do not build.
    // The caller keeps the returned pointer while it needs the node.
    std::shared_ptr<LocalParameterString> dialogPath(const std::string& path) {
        auto parameter = std::make_shared<LocalParameterString>(ui.context.page, "");
        parameter->addPath(path);
        parameter->subscribe();
        return parameter;
    }
    // Renders the select and searches the chunks it adds for the property "readonly" with the
    // value 1. The text is joined first, so it does not matter which chunk holds the property.
    bool driveSelectReadOnly() {
        ResponseChunk current;
        ResponseChunkList added;
        drives->render(current, added);
        std::string text;
        for (const ResponseChunk& chunk : added.getChunks()) {
            text += chunk.stream.str();
        }
        return text.find("type=\"readonly\">1<") != std::string::npos;
    }
    // Writes as the page would and runs one pass. Where the tab answers by writing another node,
    // the tests run one more pass before they read on.
    template <class Value>
    void set(const std::string& path, const Value& value) {
        ui.subscription.set(path, value);
        ui.pass();
    }
    // Fits only the default folder name; a tab built with another settingsFolder does not use this
    // path.
    fs::path settings() const { return folder.path() / "settings"; }

    // Members are destroyed in reverse order, so the selects and the tab go before the rule, the
    // folder and the session they were built with.
    test::UiTestSession ui;
    test::TempFolder folder;
    ConfigRule rule;
    std::shared_ptr<detail::HTMLTabConfig> tab;
    std::shared_ptr<HTMLObjectSelect> fileList;
    std::shared_ptr<HTMLObjectSelect> drives;
};

TEST(ConfigTabTest, TheListOffersTheSettingsFilesWithSettingsFirstThenInItsSortedPlace) {
    ConfigTab config("JXRLI");
    // Each entry tests one condition for the list: "e.xml" is a folder, "B.XML" has the ending in
    // capitals, "c.txt" has the wrong ending, "d.xml" has a foreign root element and "f.xml"
    // breaks off. Only "a.xml" and "b.xml" pass, the latter with a comment before its root.
    fs::create_directories(config.settings() / "e.xml");
    writeText(config.settings() / "b.xml",
              "<?xml version=\"1.0\"?><!-- saved --><settings><head/></settings>");
    writeText(config.settings() / "a.xml", "<deviceSettings/>");
    writeText(config.settings() / "B.XML", "<settings/>");
    writeText(config.settings() / "c.txt", "<settings/>");
    writeText(config.settings() / "d.xml", "<other/>");
    writeText(config.settings() / "f.xml", "<settings><head>");
    writeText(config.settings() / "settings.xml", "<uiSettings/>");
    // The capture starts before build(), because the broken file is read and logged while the tab
    // is built.
    test::LogCapture log(logging::error);
    config.build();
    EXPECT_THAT(config.values(*config.fileList), ElementsAre("settings", "a", "b"));
    EXPECT_EQ(config.text("/local/settingsfile"), "settings");
    EXPECT_THAT(log.records(), ::testing::Contains(HasSubstr("[error] Error reading settings file: ")));

    // Reads the folder again. From now on "settings" stands in its sorted place instead of first.
    config.tab->onSettingsUpdate({});
    EXPECT_THAT(config.values(*config.fileList), ElementsAre("a", "b", "settings"));
    EXPECT_EQ(config.text("/local/settingsfilelist"), "settings");

    // A typed name joins the list at once, selected; a folder change without its file drops it again.
    config.set("/local/settingsfile", std::string("new"));
    config.ui.pass();
    EXPECT_THAT(config.values(*config.fileList), ElementsAre("a", "b", "new", "settings"));
    EXPECT_EQ(config.text("/local/settingsfilelist"), "new");
    // There is no "new.xml" on disk, so the name in the text field falls back to "settings" along
    // with the list.
    config.tab->onSettingsUpdate({});
    config.ui.pass();
    EXPECT_THAT(config.values(*config.fileList), ElementsAre("a", "b", "settings"));
    EXPECT_EQ(config.text("/local/settingsfile"), "settings");

    // Choosing a file names it; deleting the chosen file goes back to "settings".
    config.set("/local/settingsfilelist", std::string("b"));
    config.ui.pass();
    EXPECT_EQ(config.text("/local/settingsfile"), "b");
    fs::remove(config.settings() / "b.xml");
    config.tab->onSettingsUpdate({});
    config.ui.pass();
    EXPECT_EQ(config.text("/local/settingsfile"), "settings");
}

// The log names the missing folder quoted, a quote or an ampersand in it escaped with an ampersand.
// The Config tab comes with the page's layout, after the user may have typed a name (or cleared it) on
// another tab: the name stays as the user left it.
TEST(ConfigTabTest, ATabBuiltLaterKeepsTheNameTheUserGave) {
    for (const std::string typed : {"", "mine"}) {
        SCOPED_TRACE("typed '" + typed + "'");
        ConfigTab config("JXRLI");
        // The page root's parameter, as it stands once the user changed it.
        auto root = config.dialogPath("/local/settingsfile");
        // init() gives the value the page starts with, while set() counts as the user's change.
        // The tab built afterwards must tell the two apart and not write "settings" over the
        // change.
        config.ui.subscription.init("/local/settingsfile", std::string("settings"));
        config.set("/local/settingsfile", typed);
        config.build();
        config.ui.pass();
        EXPECT_EQ(config.text("/local/settingsfile"), typed);
    }
}

TEST(ConfigTabTest, AMissingSettingsFolderOffersOnlySettingsAndIsNamedInTheLog) {
    // The fixture never creates this folder. Its name contains quotes and an ampersand to exercise
    // the escaping in the log.
    ConfigTab config("JXRLI", "gone \"old\" & new");
    test::LogCapture log(logging::warning);
    config.build();
    EXPECT_THAT(config.values(*config.fileList), ElementsAre("settings"));
    // Each quote becomes &" and the ampersand becomes &&, so the end of the name reads &"old&" &&
    // new before the closing quote. The start of the path is temporary, so the message is matched
    // in two pieces.
    const std::string quoted = "&\"old&\" && new\" not found.";
    EXPECT_THAT(log.records(), ::testing::Contains(AllOf(HasSubstr("[warning] User settings directory \""),
                                                         HasSubstr(quoted))));
}

TEST(ConfigTabTest, ALoadOrSaveNamesTheFileWithoutTheAutomaticPrefix) {
    ConfigTab config("JXRLI");
    config.build();
    struct Case {
        std::string loaded;
        std::string name;
    };
    // The prefix "last_session_" is cut off, "default_ui" becomes "settings", and other names stay
    // as they are. A name made of the prefix alone leaves an empty one.
    for (const Case& c : {Case{"last_session_abc", "abc"}, Case{"default_ui", "settings"},
                          Case{"run 1", "run 1"}, Case{"last_session_", ""}}) {
        SCOPED_TRACE(c.loaded);
        config.set("/local/loadedsettingsfname", c.loaded);
        config.ui.pass();
        EXPECT_EQ(config.text("/local/settingsfile"), c.name);
    }
    // One tab serves all cases, so the names add up: "abc" and "run 1" have joined the list next
    // to "settings".
    EXPECT_THAT(config.values(*config.fileList), ElementsAre("abc", "run 1", "settings"))
        << "an empty name leaves the list alone";
}

TEST(ConfigTabTest, RecordingDrivesAreTheDataFolderAndOnRQTheAcceptedMediaDrives) {
    struct Case {
        std::string deviceType;
        std::vector<std::string> labels;
        bool readOnly;
    };
    // The same media folders exist for both instruments, so the difference in the result comes
    // from the device type alone.
    for (const Case& c : {Case{"JXRLI", {"Data"}, true}, Case{"RQLI", {"Data", "usb1", "usb2"}, false}}) {
        SCOPED_TRACE(c.deviceType);
        ConfigTab config(c.deviceType);
        fs::create_directories(config.folder.path() / "media" / "usb1");
        fs::create_directories(config.folder.path() / "media" / "usb2");
        fs::create_directories(config.folder.path() / "media" / "hidden");
        writeText(config.folder.path() / "media" / "file", "x");
        // The filter is a pattern for the full path: it accepts "usb1" and "usb2" and leaves out
        // "hidden" and "file". It has to be set before build(), which makes the list.
        config.rule.rfmConfig.pathProperties[config.ui.settings.mediaPath].filter =
            config.ui.settings.mediaPath + "/usb[0-9]+(/.*)?";
        config.build();
        std::vector<std::string> labels;
        for (const auto& [path, label] : config.tab->recordingDrives()) {
            labels.push_back(label);
        }
        // Folders are listed in no fixed order, so the drives are sorted before the comparison.
        // The first entry is left out of the sorting because the data folder must come first.
        std::sort(labels.begin() + 1, labels.end());
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(config.drives->getOptions().size(), c.labels.size());
        EXPECT_EQ(config.text("/local/streamingdrive"), config.ui.settings.dataPath);
        // A list with a single drive leaves nothing to choose, so the select is read-only there.
        EXPECT_EQ(config.driveSelectReadOnly(), c.readOnly);
    }
}

// The page sends a choice of signal and channel and the click of Add or Remove in one batch when it is slow,
// and the pass tells them in path order, "recordadd" and "recordremove" before "recordsignal": each button
// takes the choice of its batch, never the one before it.
TEST(ConfigTabTest, AddAndRemoveTakeTheSignalChosenInTheSameBatch) {
    ConfigTab config("JXRLI");
    config.build();
    const std::string serial = config.ui.device.getSerial();
    const std::string tab = "/local/cfg/";
    const auto node = [&](const std::string& kind, const std::string& channel) {
        return "/" + serial + "/" + kind + "/" + channel + "/sample";
    };
    // Three writes followed by one pass form the batch. The signal holds the placeholder
    // "_channel_", which the tab replaces by the chosen channel: "demods" and "1" give a path
    // ending in "/demods/1/sample".
    const auto batch = [&](const std::string& kind, const std::string& channel, const std::string& button) {
        config.ui.subscription.set(tab + "recordsignal", "/" + serial + "/" + kind + "/_channel_/sample");
        config.ui.subscription.set(tab + "recordchannel", channel);
        config.ui.subscription.set(tab + "record" + button, int64_t{1});
        config.ui.pass();
    };
    batch("demods", "1", "add");
    EXPECT_EQ(config.text("/local/streamingnodes"), node("demods", "1"));
    batch("auxins", "0", "add");
    // The path of auxins comes before that of demods, although it was added later.
    EXPECT_EQ(config.text("/local/streamingnodes"), node("auxins", "0") + "," + node("demods", "1"));
    // The choice before this one was auxins 0. A button that used the old choice would remove that
    // path and leave demods 1 in the list.
    batch("demods", "1", "remove");
    EXPECT_EQ(config.text("/local/streamingnodes"), node("auxins", "0"));
}

// The chosen drive pulled out: recordings go back to the data folder instead of to a path that is gone.
TEST(ConfigTabTest, ADriveBeyondAShrunkListFallsBackToTheDataFolder) {
    ConfigTab config("RQLI");
    const fs::path drive = config.folder.path() / "media" / "usb1";
    fs::create_directories(drive);
    config.build();
    // Index 0 is the data folder, so 1 is the first media drive.
    config.set("/local/streamingdrivesel", int64_t{1});
    EXPECT_EQ(config.text("/local/streamingdrive"), drive.string());

    // An index beyond the list or below 0 is refused, and the path of the last valid choice stays
    // in force.
    for (const int64_t refused : {int64_t{5}, int64_t{-1}}) {
        config.set("/local/streamingdrivesel", refused);
        EXPECT_EQ(config.text("/local/streamingdrive"), drive.string()) << refused;
    }
    // The node was last set to -1, so the drive is chosen properly again before it disappears.
    config.set("/local/streamingdrivesel", int64_t{1});
    fs::remove(drive);
    // Reads the media folder again. The list shrinks to one entry, index 1 no longer exists, and
    // both the index and the path must return to the data folder.
    config.tab->onMediaUpdate({});
    config.ui.pass();
    EXPECT_EQ(config.text("/local/streamingdrive"), config.ui.settings.dataPath);
    EXPECT_EQ(config.ui.subscription.getInt("/local/streamingdrivesel"), 0);

    // Unchanged folder: nothing moves.
    config.tab->onMediaUpdate({});
    EXPECT_EQ(config.drives->getOptions().size(), 1u);
}

// A zone is the text "UTC", a sign and a single digit. Other text gives -200, which lies outside
// the range -9 to 9 and so cannot be taken for an offset.
TEST(ConfigTabTest, ParseTimeZone) {
    struct Case {
        std::string text;
        int64_t zone;
    };
    // With two offsets the last one counts, so "UTC+1-2" gives -2. Two digits, small letters or a
    // leading space make the text unreadable.
    for (const Case& c : {Case{"CET", -200}, Case{"UTC+1", 1}, Case{"UTC-5", -5}, Case{"UTC+1-2", -2},
                          Case{"UTC", -200}, Case{"UTC+10", -200}, Case{"utc+1", -200}, Case{"GMT", -200},
                          Case{"", -200}, Case{"UTC+9", 9}, Case{"UTC-9", -9}, Case{" UTC+1", -200}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTimeZone(c.text), c.zone);
    }
}

// The simulated KX2's supply rail, set through its control port, reaches the tab as the instrument reports
// it.
TEST(ConfigTabTest, PowerAlertOfKX2BelowFourPointEightVolts) {
    // The server is declared first, since the connection needs its port and must be gone before
    // the server is destroyed.
    test::SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    ConfigTab kx2("dev1001", "settings", &connection);
    kx2.build();
    EXPECT_EQ(kx2.ui.subscription.getInt("/local/timezone"), -200);
    struct Case {
        std::string volts;
        bool alert;
    };
    // Alert and no alert alternate, so each case needs a real change of the node. 4.8 itself
    // raises no alert, and "nan" must clear the one set by the case before.
    for (const Case& c : {Case{"4.79", true}, Case{"4.8", false}, Case{"4", true}, Case{"nan", false},
                          Case{"4.7", true}, Case{"5.02", false}}) {
        SCOPED_TRACE(c.volts);
        server.control("node /dev1001/stats/physical/5v0 " + c.volts);
        // The new voltage has to travel through the simulator and the connection, so this polls
        // until the alert has the expected value, at most 300 times. The check after the loop
        // reports a timeout as a failure.
        for (int turn = 0; turn < 300 && kx2.ui.subscription.getInt("/local/system/poweralert") != c.alert;
             ++turn) {
            connection.poll(0.01, 10, kx2.ui.tree, 0, 1);
            kx2.ui.pass();
        }
        EXPECT_EQ(kx2.ui.subscription.getInt("/local/system/poweralert"), c.alert ? 1 : 0);
    }
    // On the other instruments nothing may listen to the alert node at all, which is stricter than
    // checking that it reads 0.
    for (const char* other : {"JXRLI", "RQLI"}) {
        ConfigTab config(other);
        config.build();
        EXPECT_FALSE(config.ui.subscription.hasCallbacks("/local/system/poweralert")) << other;
    }
}

TEST(ConfigTabTest, SshKeyRequestsAreRefusedInTheLogAndOnThePage) {
    ConfigTab config("RQLI");
    config.build();
    // Starts after build(), so that only warnings caused by the requests are counted.
    test::LogCapture log(logging::warning);
    EXPECT_EQ(config.text("/local/publickey/message"), "");
    config.set("/local/publickey/load", int64_t{1});
    EXPECT_EQ(config.text("/local/publickey/message"),
              "SSH Key operations only available on RQ local WebServer");
    config.set("/local/publickey/delete", int64_t{1});
    // Setting the node back to 0 is the release of the button and must not log again: three writes
    // give two warnings.
    config.set("/local/publickey/delete", int64_t{0});
    EXPECT_THAT(log.records(),
                ElementsAre("[warning] SSH Key operations only available on RQ local WebServer",
                            "[warning] SSH Key operations only available on RQ local WebServer"));
}

TEST(ConfigTabTest, UploadsStoreSettingsUnderAFreeNameAndSayWhatHappened) {
    struct Case {
        std::string deviceType;
        std::string name;
        std::string type;
        std::string action;
        std::string title;
        std::string line;
        UploadOutcome outcome;
    };
    const std::string body = "<settings><head/></settings>";
    // The cases differ in one thing at a time where possible: a good upload, an unknown action, a
    // file type that is not supported, and a software update on two device types, each refused
    // with its own text.
    for (const Case& c : {
             Case{"JXRLI", "abc.xml", "text/xml", "swupdate_settings", "Velmar Settings File Upload",
                  "User settings file 'abc.xml' already exists. Saving as 'abc_3.xml'\n",
                  UploadOutcome::stored},
             Case{"JXRLI", "abc.xml", "text/xml", "elsewhere", "Invalid Upload",
                  "Unknown upload action: \"elsewhere\".\n", UploadOutcome::refused},
             Case{"JXRLI", "abc.txt", "text/plain", "swupdate_settings", "Invalid Upload",
                  "Uploaded file type 'text/plain' with provided filename is not supported.\n",
                  UploadOutcome::refused},
             Case{"JXRLI", "Velmar-1.tar", "application/x-tar", "swupdate_settings",
                  "Velmar Software Update Failed",
                  "Velmar software update is not supported for device type JXRLI.\n", UploadOutcome::refused},
             Case{"RQLI", "Velmar-1.tar", "application/x-tar", "swupdate_settings",
                  "Velmar Software Update Failed",
                  "Velmar Software Update failed: Velmar software update is not supported from remote Web "
                  "Server.",
                  UploadOutcome::refused},
         }) {
        SCOPED_TRACE(c.name + " " + c.action + " " + c.deviceType);
        ConfigTab config(c.deviceType);
        fs::create_directories(config.settings());
        // With "abc", "abc_1" and "abc_2" taken, the first free name is "abc_3". The files must
        // exist before the upload looks for a free name.
        for (const char* taken : {"abc.xml", "abc_1.xml", "abc_2.xml"}) {
            writeText(config.settings() / taken, body);
        }
        config.build();
        // The page's message dialog, which shows what the session said before.
        const auto text = config.dialogPath("/local/msgdialog/text");
        const auto title = config.dialogPath("/local/msgdialog/title");
        // The dialog already shows a text, so the check below can tell that the report is appended
        // and does not replace it.
        config.set("/local/msgdialog/text", std::string("earlier"));

        std::ostringstream reply;
        // Only the XML cases get content that parses. The others send the five letters "bytes", so
        // their report says "Size: 5 bytes".
        const std::string content = c.type == "text/xml" ? body : "bytes";
        // The outcome is returned, while the text for the sender goes into reply; the dialog must
        // show the same text after the lines about name, type and size.
        EXPECT_EQ(config.tab->upload(test::UploadParts(c.name, content, c.type), c.action, reply), c.outcome);
        EXPECT_THAT(reply.str(), HasSubstr(c.line));
        EXPECT_EQ(config.text("/local/msgdialog/title"), c.title);
        // The whole report, with the lines the page root writes first.
        EXPECT_EQ(config.text("/local/msgdialog/text"),
                  "earlier\nUploaded file: " + c.name + "\nType: " + c.type +
                      "\nSize: " + std::to_string(content.size()) + " bytes\n" + reply.str());
        // A refused upload must leave no new file behind, even when its name and content would be
        // fine, as with the unknown action.
        EXPECT_EQ(fs::exists(config.settings() / "abc_3.xml"), c.outcome == UploadOutcome::stored);
    }
}

// A settings folder nothing can be written into, root included: the dialog says that the file was not saved.
TEST(ConfigTabTest, AnUploadThatCannotBeWrittenIsReportedAsFailed) {
    ConfigTab config("JXRLI", "blocked");
    // A plain file takes the folder's name, so creating anything below it fails with "Not a
    // directory". Removing write permission would not do, because root may write regardless.
    writeText(config.folder.path() / "blocked", "a file where the settings folder should be");
    config.build();
    std::ostringstream reply;
    // Name, type, content and action are all acceptable here, so the result can only come from the
    // failed write. It is "failed" and not "refused".
    EXPECT_EQ(config.tab->upload(test::UploadParts("run.xml", "<settings/>", "text/xml"), "swupdate_settings",
                                 reply),
              UploadOutcome::failed);
    EXPECT_THAT(reply.str(), HasSubstr("Could not save the settings file run.xml: Not a directory."));
}

}  // namespace
}  // namespace kelvor
