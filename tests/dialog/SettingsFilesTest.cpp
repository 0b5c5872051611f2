/*
 * Checks how settings files in a folder are listed, read in part, annotated and uploaded, using
 * real files in temporary folders. Small helpers build XML text and put it on disk; the tests then
 * call the scan, the head reader, the shared index or the upload function directly, or go through
 * a dialog fixture and look at its rows and published values. Refusals show up as a missing row,
 * an exception, a returned outcome, an answer text or a log record. Order matters throughout: a
 * file has to be written or removed before the scan or list update that is meant to notice it.
 */
#include "DialogTestSupport.hpp"
#include "base/LogCapture.hpp"
#include "base/UploadParts.hpp"
#include "base/Utf8Text.hpp"
#include "dialog/SettingsFiles.hpp"
#include "dialog/SettingsFolderIndex.hpp"
#include "dialog/SettingsHeadReader.hpp"
#include "dialog/SettingsUpload.hpp"
#include "model/CmdParser.hpp"
#include "support/PageCommand.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Binary mode keeps the bytes as given, so sizes and byte order marks reach the reader unchanged.
// An existing file is replaced, and the temporary stream closes at the end of the statement, so
// the file is complete when this returns.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, the same as an empty file, so callers compare
// the result with a body that is not empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The head is inserted as raw XML, so callers escape their own text. The fixed part in front of it
// is 37 characters long, which matters to tests that cut the result at a given length.
std::string settingsWithHead(const std::string& head) {
    return "<?xml version=\"1.0\"?><settings><head>" + head + "</head><device/></settings>";
}

// Inside the tests a bare upload(...) means this helper, while fixture.dialog->upload(...) is the
// dialog's own method that receives what the helper built.
test::UploadParts upload(const std::string& name, const std::string& body, const std::string& type = "text/xml") {
    return test::UploadParts(name, body, type);
}

// Three of the eight entries are listed. The root deviceSettings counts as a settings file, but
// its head is not used, so the name falls back to the stem "plain". Left out are the upper-case
// extension, a foreign root, two files that do not parse and a directory whose name ends in .xml.
TEST(SettingsFolderTest, ListsSettingsFilesWithTheirHeads) {
    test::TempFolder folder;
    const fs::path at = folder.path();
    writeFile(at / "plain.xml", "<deviceSettings><head><name>ignored</name></head></deviceSettings>");
    writeFile(at / "capital.XML", "<settings/>");
    writeFile(at / "other.xml", "<something/>");
    writeFile(at / "broken.xml", "<settings>");
    // A sound head before a body that does not parse: loading it would fail, so it is not offered.
    writeFile(at / "cut.xml", settingsWithHead("<name>cut</name>").substr(0, 60));
    // Covers the head fields in one row: the escaped name comes back as "Shown <name>", 1000 as a
    // number, and the favorite text 1 as true. The next file shows that the text yes does not
    // count as true.
    writeFile(at / "named.xml", settingsWithHead("<name>Shown &lt;name&gt;</name><modified>1000</modified>"
                                                 "<comment>note</comment><favorite>1</favorite>"));
    writeFile(at / "yes.xml", settingsWithHead("<favorite>yes</favorite>"));
    fs::create_directory(at / "sub.xml");

    // The capture has to exist before the scan, because the record about cut.xml is written while
    // the scan runs.
    test::LogCapture log(logging::error);
    const auto rows = scanSettingsFolder(at.string());
    ASSERT_TRUE(rows);
    // Each row is flattened to stem|name|comment|mark so that one matcher compares all fields at
    // once; the named file becomes "named|Shown <name>|note|*". The matcher ignores order because
    // directory iteration promises none.
    std::vector<std::string> listed;
    for (const auto& row : *rows) {
        listed.push_back(row.stem + "|" + row.name + "|" + row.comment + "|" + (row.favorite ? "*" : "-"));
        if (row.stem == "named") {
            EXPECT_EQ(row.modified, 1000);
        }
    }
    EXPECT_THAT(listed, UnorderedElementsAre("plain|plain||-", "named|Shown <name>|note|*", "yes|yes||-"));
    EXPECT_THAT(log.records(),
                ::testing::Contains(::testing::AllOf(::testing::HasSubstr("[error] Error reading settings file: "),
                                                     ::testing::HasSubstr("cut.xml"))));
    // A folder that can't be listed gives an empty result, which callers can tell apart from a
    // folder with no settings files.
    EXPECT_FALSE(scanSettingsFolder((at / "missing").string()));
}

// A list needs the root and the head: the device and UI parts behind them are never read.
TEST(SettingsFolderTest, OnlyTheRootAndTheHeadAreRead) {
    // One mebibyte of filler without closing tags. It makes reading too far visible in two ways:
    // the text is not well formed as a whole, and the stream position would pass the 64 KiB bound
    // checked below.
    const std::string bulk(1 << 20, 'x');
    struct Case {
        std::string text;
        std::string root;
        std::string name;
    };
    // The first case puts a byte order mark, a > inside a comment and a > inside an attribute
    // value in front of the end of the head, so a reader that simply looks for the next > would
    // stop too early. The third has a head under a root other than settings, and its name must not
    // come back.
    for (const Case& c : {
             Case{"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a > b --><settings format=\"5\"><head><name>A &amp; B</name>"
                  "<note a=\"x>y\"/></head><deviceSettings>" + bulk, "settings", "A & B"},
             Case{"<settings>\n  <!-- first --><deviceSettings>" + bulk, "settings", ""},
             Case{"<uiSettings><head><name>ignored</name></head>" + bulk, "uiSettings", ""},
             Case{"<settings/>", "settings", ""},
         }) {
        SCOPED_TRACE(c.root + " " + c.name);
        std::istringstream in(c.text);
        const SettingsFileHead found = readSettingsHead(in);
        EXPECT_EQ(found.root, c.root);
        EXPECT_EQ(found.head ? found.head->get<std::string>("name", "") : "", c.name);
        // tellg gives -1 once the stream has failed, for instance after running into its end. The
        // whole text length then counts as read: 11 bytes for <settings/>, but over a mebibyte for
        // the cases with filler, which would fail the check.
        EXPECT_LT(in.tellg() == -1 ? c.text.size() : static_cast<std::size_t>(in.tellg()), 64u * 1024);
    }
    // Text that ends before the root or the head is complete must throw and not pass for a file
    // without a head; compare <settings/>, which is accepted above.
    for (const std::string broken : {"", "text", "<settings>", "<settings><head><name>x</name>", "<!-- open"}) {
        SCOPED_TRACE(broken);
        std::istringstream in(broken);
        EXPECT_THROW(readSettingsHead(in), std::exception);
    }
}

// Sessions that show one folder share its index, which reads a file again only when it changed.
TEST(SettingsFolderTest, TheIndexOfAFolderIsSharedAndReadsOnlyChangedFiles) {
    test::TempFolder folder;
    const fs::path at = folder.path();
    for (int i = 0; i < 5; ++i) {
        writeFile(at / ("run" + std::to_string(i) + ".xml"), settingsWithHead("<comment>old</comment>"));
    }
    // Declared outside the block so that it can still be asked after the last owning pointer is
    // gone. It would not expire if the lookup by folder kept an owning pointer of its own.
    std::weak_ptr<SettingsFolderIndex> released;
    {
        const auto first = SettingsFolderIndex::forFolder(at.string());
        released = first;
        EXPECT_EQ(SettingsFolderIndex::forFolder(at.string()), first);
        ASSERT_EQ(first->scan()->size(), 5u);
        // The second scan returns the same five rows without opening a file, so the counter stays
        // at 5 after two scans.
        EXPECT_EQ(first->scan()->size(), 5u);
        EXPECT_EQ(first->filesRead(), 5u);

        // The new text is longer, so the file differs in size as well as in write time. One
        // changed and one removed file cost a single read: the counter goes from 5 to 6 while the
        // rows drop from 5 to 4.
        writeFile(at / "run3.xml", settingsWithHead("<comment>a longer new one</comment>"));
        fs::remove(at / "run4.xml");
        const auto rows = *first->scan();
        EXPECT_EQ(first->filesRead(), 6u);
        ASSERT_EQ(rows.size(), 4u);
        for (const SettingsFileRow& row : rows) {
            EXPECT_EQ(row.comment, row.stem == "run3" ? "a longer new one" : "old") << row.stem;
        }
    }
    EXPECT_TRUE(released.expired()) << "no index is kept for a folder that no session lists";
}

std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "<n>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        text += "</n>";
    }
    return text;
}

// The XML parser recurses once per level: 30000 levels took the server's stack.
TEST(SettingsFolderTest, AFileNestedTooDeepIsLeftOutWithItsReasonAndNotReadAgain) {
    // The deep nesting sits in two places, behind the settings element and inside its head, since
    // the head is read separately from the rest. Both files must drop out without taking good.xml
    // with them, and both reasons must appear in the message on the page.
    test::DialogFixture fixture(true);
    const fs::path at = fixture.folder.path();
    writeFile(at / "good.xml", settingsWithHead("<name>good</name>"));
    writeFile(at / "deep.xml", settingsWithHead("<name>deep</name>") + nested(30000));
    writeFile(at / "deephead.xml", settingsWithHead(nested(30000)));
    test::LogCapture log(logging::error);
    fixture.show(1);
    ASSERT_EQ(fixture.dialog->settings().rows.size(), 1u);
    EXPECT_EQ(fixture.dialog->settings().rows[0].stem, "good");
    const std::string message = fixture.ui.subscription.getString("/local/seshdialog/message");
    for (const char* file : {"deep.xml is refused: nested deeper than 256 elements",
                             "deephead.xml is refused: "
                             "nested deeper than 256 elements (line 1) in its head."}) {
        EXPECT_THAT(message, ::testing::HasSubstr(file));
    }
    // The dialog and this lookup share one index for the folder, so the counter includes the reads
    // made by show. Taking it after show means that two more list updates must add nothing.
    const auto index = SettingsFolderIndex::forFolder(at.string());
    const std::size_t read = index->filesRead();
    fixture.dialog->updateSettingsList();
    fixture.dialog->updateSettingsList();
    EXPECT_EQ(index->filesRead(), read) << "a refused file is read again only when it changes";

    fs::remove(at / "deep.xml");
    fs::remove(at / "deephead.xml");
    fixture.dialog->updateSettingsList();
    EXPECT_THAT(fixture.ui.subscription.getString("/local/seshdialog/message"),
                ::testing::Not(::testing::HasSubstr("refused")));
}

// The displayed name "Shown" differs from the file stem on purpose: the selection must report
// run1, and both edits must land in run1.xml.
TEST(SettingsFolderTest, WriteBackKeepsTheOtherHeadChildrenAndUsesTheRealStem) {
    test::DialogFixture fixture(true);
    const fs::path file = fixture.folder.path() / "run1.xml";
    writeFile(file, settingsWithHead("<name>Shown</name><revision>7</revision><modified>5</modified>"));
    fixture.show(1);
    ASSERT_EQ(fixture.dialog->settings().rows.size(), 1u);
    const std::string id = fixture.dialog->settings().rows[0].id;
    EXPECT_EQ(id, "sdsr_0");
    EXPECT_EQ(fixture.ui.subscription.getString("/local/seshdialog/selectedsetting"), "run1");

    // The two actions rewrite the same file one after the other, so the second must also keep the
    // comment saved by the first. The file is parsed again afterwards to check what is on disk and
    // not what the dialog holds in memory.
    for (const auto& [action, text] : std::vector<std::pair<std::string, std::string>>{
             {"seshcomment", "a comment"}, {"seshfavorite", "maybe"}}) {
        CmdParser command = test::pageCommand(action, {id, text});
        fixture.dialog->action(command);
    }
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(file.string(), tree);
    EXPECT_EQ(tree.get<std::string>("settings.head.name"), "Shown");
    EXPECT_EQ(tree.get<std::string>("settings.head.revision"), "7");
    EXPECT_EQ(tree.get<std::string>("settings.head.comment"), "a comment");
    EXPECT_EQ(tree.get<std::string>("settings.head.favorite"), "maybe");
    // Guards against a second root being added next to the first when the head is written back.
    EXPECT_EQ(tree.count("settings"), 1u);
    // The text "maybe" is stored as it was sent, yet the row's flag stays false, so saved text and
    // flag are checked separately.
    EXPECT_FALSE(fixture.dialog->settings().rows[0].favorite) << "only \"true\" marks a favorite";

    fixture.dialog->updateSettingsList();
    EXPECT_EQ(fixture.dialog->settings().rows[0].comment, "a comment");
}

TEST(SettingsFolderTest, AnUnchangedRescanKeepsIdsAndADeletedSelectionMovesToTheFirstRow) {
    test::DialogFixture fixture(true);
    writeFile(fixture.folder.path() / "old.xml", settingsWithHead("<modified>100</modified>"));
    writeFile(fixture.folder.path() / "new.xml", settingsWithHead("<modified>200</modified>"));
    fixture.show(1);
    std::vector<std::string> names;
    for (const auto& row : fixture.dialog->settings().rows) {
        names.push_back(row.stem);
    }
    EXPECT_THAT(names, ElementsAre("new", "old")) << "newest first by default";
    // The first render takes the changes pending from show. Only then does an empty second render
    // prove that the rescan changed nothing on the page, row ids included.
    fixture.render();
    fixture.dialog->updateSettingsList();
    EXPECT_EQ(fixture.render(), "");

    // Row 1 is old.xml, because 200 sorts before 100. Selecting it before deleting its file forces
    // the selection to move, and new is the first row left.
    CmdParser select = test::pageCommand("seshrowsel", {fixture.dialog->settings().rows[1].id});
    fixture.dialog->action(select);
    fs::remove(fixture.folder.path() / "old.xml");
    fixture.dialog->updateSettingsList();
    EXPECT_EQ(fixture.ui.subscription.getString("/local/seshdialog/selectedsetting"), "new");

    CmdParser sort = test::pageCommand("seshsort", {"2", "descending"});
    // After the deletion just one row is left, and a single row would pass in any order. The added
    // file has 50 against 200, so it comes first only if the sort took effect.
    writeFile(fixture.folder.path() / "older.xml", settingsWithHead("<modified>50</modified>"));
    fixture.dialog->updateSettingsList();
    fixture.dialog->action(sort);
    EXPECT_EQ(fixture.dialog->settings().rows[0].stem, "older") << "oldest first";
}

TEST(SettingsUploadTest, StoresUnderAFreeNameInsideTheFolder) {
    test::TempFolder folder;
    const std::string body = "<settings><head/></settings>";
    // The stream is shared by the three uploads and collects their answers, so the text about
    // abc_2.xml is searched for within it and not compared as a whole.
    std::ostringstream answer;
    EXPECT_EQ(storeUploadedSettings(folder.path().string(), upload("abc.xml", body), answer).name, "abc.xml");
    EXPECT_EQ(storeUploadedSettings(folder.path().string(), upload("abc.xml", body), answer).name, "abc_1.xml");
    EXPECT_EQ(storeUploadedSettings(folder.path().string(), upload("abc.xml", body), answer).name, "abc_2.xml");
    EXPECT_EQ(readFile(folder.path() / "abc_2.xml"), body);
    EXPECT_THAT(answer.str(),
                ::testing::HasSubstr("User settings file 'abc.xml' already exists. Saving as 'abc_2.xml'\n"));

    // Five names are refused for their form although their body is good, and two bodies are
    // refused under a good name. The explicit length 6 keeps the zero byte inside the last name;
    // without it the string would end after "a".
    struct Refused {
        std::string name;
        std::string body;
    };
    const Refused refused[] = {{"../x.xml", body},
                               {"sub/x.xml", body},
                               {"..\\x.xml", body},
                               {"x.txt", body},
                               {"x.xml", "<html/>"},
                               {"x.xml", "not xml"},
                               {std::string("a\0.xml", 6), body}};
    test::LogCapture log(logging::error);
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        std::ostringstream refusal;
        // The target is a subfolder that does not exist. A name such as ../x.xml that was followed
        // would therefore land in the outer folder, where the checks below look for it. The count
        // of three also shows that the subfolder was not created.
        EXPECT_EQ(storeUploadedSettings((folder.path() / "inside").string(), upload(r.name, r.body), refusal).outcome,
                  UploadOutcome::refused);
    }
    EXPECT_FALSE(fs::exists(folder.path() / "x.xml"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3)
        << "the three stored files, nothing beside them";
}

// The numbered name of a name that already fills the file system's limit must be cut to fit.
TEST(SettingsUploadTest, ALongNameInUseGetsAShorterNumberedName) {
    test::TempFolder folder;
    const std::string body = "<settings><head/></settings>";
    // Both stems are 251 bytes, so with .xml they fill 255 exactly. The ending _1.xml takes 6
    // bytes and leaves at most 249 for the stem. In the second stem a cut at 249 would split the
    // three-byte character that starts after byte 248, so the stem must shrink to 248.
    for (const std::string& stem : {std::string(251, 'a'), std::string(248, 'a') + "\xE2\x82\xAC"}) {
        SCOPED_TRACE(stem.size());
        const std::string name = stem + ".xml";
        std::ostringstream answer;
        ASSERT_EQ(storeUploadedSettings(folder.path().string(), upload(name, body), answer).name, name);
        const StoredSettings again =
            storeUploadedSettings(folder.path().string(), upload(name, body), answer);
        ASSERT_EQ(again.outcome, UploadOutcome::stored) << answer.str();
        EXPECT_LE(again.name.size(), 255u);
        EXPECT_TRUE(again.name.ends_with("_1.xml")) << again.name;
        // The 6 is the length of _1.xml; what stands before it must be an unchanged beginning of
        // the original stem.
        EXPECT_EQ(again.name.substr(0, again.name.size() - 6), stem.substr(0, again.name.size() - 6));
        EXPECT_EQ(firstInvalidUtf8(again.name), std::string::npos)
            << "a character is cut whole or not at all";
        EXPECT_EQ(readFile(folder.path() / again.name), body);
    }
}

// Three different causes give three answers: nesting beyond the limit, a well-formed file with the
// wrong root, and text that does not parse. For the last one just the fixed beginning is compared,
// since the parser words the rest.
TEST(SettingsUploadTest, TheAnswerSaysWhyABodyIsNoSettingsFile) {
    test::TempFolder folder;
    struct Case {
        std::string body;
        std::string reason;
    };
    const Case cases[] = {
        {"<settings>" + nested(30000) + "</settings>",
         "The uploaded file x.xml is not a settings file: nested deeper than 256 elements (line 1)."},
        {"<html/>", "The uploaded file x.xml is not a settings file: its root is not settings"},
        {"<settings>", "The uploaded file x.xml is not a settings file: "},
    };
    test::LogCapture log(logging::error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::ostringstream answer;
        EXPECT_EQ(storeUploadedSettings(folder.path().string(), upload("x.xml", c.body), answer).outcome,
                  UploadOutcome::refused);
        EXPECT_THAT(answer.str(), ::testing::HasSubstr(c.reason));
    }
    EXPECT_FALSE(fs::exists(folder.path() / "x.xml"));
}

TEST(SettingsUploadTest, TheDialogRefusesSoftwareUpdatesAndOtherTargets) {
    test::DialogFixture fixture(true);
    std::ostringstream answer;
    fixture.dialog->upload(upload("Velmar-update.tar", "bytes", "application/x-tar"), "swupdate_settings", answer);
    EXPECT_EQ(answer.str(),
              "Velmar Software Update failed: Velmar software update is not supported from remote Web Server.\n");
    std::ostringstream otherTar;
    fixture.dialog->upload(upload("update.tar", "bytes", "application/x-tar"), "swupdate_settings", otherTar);
    EXPECT_EQ(otherTar.str(), "") << "only the product's archives are updates";
    std::ostringstream other;
    // Body and name are the same as in the last upload below, which is stored. The target string
    // is thus the one difference, and it explains the empty answer and the missing file.
    fixture.dialog->upload(upload("a.xml", "<settings/>"), "elsewhere", other);
    EXPECT_EQ(other.str(), "");
    EXPECT_FALSE(fs::exists(fixture.folder.path() / "a.xml"));
    std::ostringstream stored;
    fixture.dialog->upload(upload("a.xml", "<settings/>"), "swupdate_settings", stored);
    EXPECT_TRUE(fs::exists(fixture.folder.path() / "a.xml"));
}

}  // namespace
}  // namespace kelvor
