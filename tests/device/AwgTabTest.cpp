#include "DevicePageTable.hpp"
#include "base/TempFolder.hpp"
#include "device/HTMLTabAwg.hpp"
#include "figure/ZoomFFTFixture.hpp"
#include "model/CmdParser.hpp"
#include "model/FolderWatch.hpp"
#include "model/LocalParameters.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/ResponseChunk.hpp"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kelvor::test {
namespace {

namespace fs = std::filesystem;

const std::string kSequencer = "/local/awgtab0/awgs/0/sequencer/";
const std::string kFileList = "/local/awgtab0/awgs/0/awgsourcefilelist";
const std::string kCore = "/dev1234/awgs/0/";
const std::string kModule = "/module/awgtab00/awgModule/";

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The session's folder watch as a test drives it: it keeps what was asked for, and `change` wakes the
// session as a change in the folder would.
class RecordedFolderWatch : public FolderWatch {
public:
    std::shared_ptr<void> watchFolder(const std::string& folder,
                                      std::weak_ptr<LocalParameterThreadSync> wakeUp) override {
        watched = folder;
        wake = std::move(wakeUp);
        auto handle = std::make_shared<int>(0);
        held = handle;
        return handle;
    }
    void change() const {
        if (const auto parameter = wake.lock()) {
            parameter->notify();
        }
    }

    std::string watched;
    std::weak_ptr<LocalParameterThreadSync> wake;
    std::weak_ptr<void> held;
};

// The AWG tab "awgtab0" of a JXR, its file select and a data folder with "awg/src".
struct AwgPage {
    TempFolder data;
    RecordedFolderWatch folderWatch;
    RecordingModules modules;
    DevicePage page{jxrReadings("AWG")};
    std::shared_ptr<HTMLObjectSelect> select;
    std::shared_ptr<detail::HTMLTabAwg> tab;

    explicit AwgPage(bool withSelect = true) {
        page.table.pushButtonsFallBack = true;
        page.table.modules = &modules;
        fs::create_directories(source());
        page.services.settings.dataPath = data.path().string();
        if (withSelect) {
            select = std::make_shared<HTMLObjectSelect>("awgtab0awg0sourcefilelist", "string", "awgtab0",
                                                        page.context.page, page.context.instrument, ConfigRule{},
                                                        std::vector<std::string>{kFileList});
            select->registerId();
        }
        tab = std::make_shared<detail::HTMLTabAwg>("awgtab0", "", "", page.context.page, page.context.instrument,
                                                   OptionalService<FolderWatch>(&folderWatch));
        tab->init();
        tab->onChildrenConstructed();
        page.table.settle();
    }
    fs::path source() const { return data.path() / "awg" / "src"; }
    void type(const std::string& text) {
        CmdParser command("program_changed", "awgtab0", "");
        command.data = {text};
        tab->action(command);
        page.table.settle();
    }
    void press(const std::string& button) {
        page.table.browser(kSequencer + button, int64_t{1});
        page.table.settle();
    }
    void choose(const std::string& name) {
        page.table.browser(kFileList, name);
        page.table.settle();
    }
    // The press, the name and its OK each in passes of their own, as a user types them (the push buttons
    // fall back between them), or all in one pass, as a quick user's browser batches them (the table then
    // tells the OK first).
    enum class Pace { stepByStep, onePass };
    void saveAs(const std::string& name, Pace pace = Pace::stepByStep) {
        const auto between = [&] {
            if (pace == Pace::stepByStep) {
                page.table.settle();
            }
        };
        page.table.browser(kSequencer + "saveas", int64_t{1});
        between();
        page.table.browser("/local/actiondialog/textinput", name);
        between();
        page.table.browser("/local/actiondialog/confirm", int64_t{1});
        page.table.settle();
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> values;
        for (const auto& option : select->getOptions()) {
            values.push_back(option->getValue());
        }
        return values;
    }
    std::string message() { return page.textAt("/local/msgdialog/text"); }
    bool readOnly(const std::string& button) { return page.table.entryOf(kSequencer + button).readOnly; }
    // How often the tab asked its module to compile the named source file.
    std::size_t compileRequests() { return page.table.writesTo(kModule + "compiler/start").size(); }
    // What one render pass of the tab sends.
    std::string render() {
        ResponseChunkList chunks;
        tab->renderIfChanged(chunks.addChunk(), chunks);
        std::ostringstream out;
        chunks.writeTo(out, nullptr);
        return out.str();
    }
};

// The content of the fragment for the tab's element with the suffix, or "absent".
std::string fragment(const std::string& rendered, const std::string& suffix) {
    const std::string start = "<data childid=\"awgtab0awg0" + suffix + "\"";
    const std::size_t at = rendered.find(start);
    if (at == std::string::npos) {
        return "absent";
    }
    const std::size_t content = rendered.find('>', at) + 1;
    return rendered.substr(content, rendered.find("</data>", content) - content);
}

TEST(AwgTab, SavesUnderANameAtAnyPaceOfTheUser) {
    for (const auto pace : {AwgPage::Pace::stepByStep, AwgPage::Pace::onePass}) {
        SCOPED_TRACE(pace == AwgPage::Pace::onePass ? "one pass" : "step by step");
        AwgPage awg;
        awg.press("new");
        awg.type("playWave(sine(1024, 1.0, 0, 4));\n");
        awg.saveAs("demo.seqc", pace);
        EXPECT_EQ(fileText(awg.source() / "demo.seqc"), "playWave(sine(1024, 1.0, 0, 4));\n");
        EXPECT_EQ(awg.tab->shownSource(), "demo.seqc");
        EXPECT_EQ(awg.listed(), (std::vector<std::string>{".hidden.device", "demo.seqc"}));
        EXPECT_EQ(awg.page.intAt(kSequencer + "saveas"), 0);
    }
}

TEST(AwgTab, KeepsUnsavedEditsInASwapFileAndRefusesNamesOutsideItsFolder) {
    AwgPage awg;
    awg.press("new");
    awg.type("playWave(sine(1024, 1.0, 0, 4));\n");
    awg.saveAs("demo.seqc");

    awg.type("// edited\n");
    // The list set again to the shown file (as after a save) keeps what the editor holds.
    awg.choose("demo.seqc");
    EXPECT_EQ(awg.tab->editorText(), "// edited\n");
    awg.choose(".hidden.device");
    EXPECT_EQ(fileText(awg.source() / ".demo.seqc.swap"), "// edited\n");
    awg.choose("demo.seqc");
    EXPECT_EQ(awg.tab->editorText(), "// edited\n");
    EXPECT_EQ(awg.page.intAt(kSequencer + "edited"), 1);
    awg.press("revert");
    EXPECT_EQ(awg.tab->editorText(), "playWave(sine(1024, 1.0, 0, 4));\n");
    EXPECT_FALSE(fs::exists(awg.source() / ".demo.seqc.swap"));

    for (const std::string name : {"../escape.seqc", "/tmp/escape.seqc", ".hidden.device", ""}) {
        SCOPED_TRACE(name);
        awg.page.table.browser("/local/msgdialog/text", std::string());
        awg.saveAs(name);
        EXPECT_NE(awg.message().find("is not a file name of the source folder"), std::string::npos) << awg.message();
        // The message's OK only closes it.
        awg.page.table.browser("/local/msgdialog/text", std::string());
        awg.page.table.browser("/local/msgdialog/confirm", int64_t{1});
        awg.page.table.settle();
        EXPECT_EQ(awg.message(), "");
        EXPECT_EQ(awg.tab->shownSource(), "demo.seqc");
    }
    EXPECT_FALSE(fs::exists(awg.data.path() / "awg" / "escape.seqc"));
}

TEST(AwgTab, ASourceThatCannotBeOpenedKeepsTheShownSource) {
    AwgPage awg;
    awg.press("new");
    awg.type("wait(1);\n");
    awg.saveAs("kept.seqc");
    fs::create_directory(awg.source() / "other.seqc");  // a name the page sends, but no file to read
    awg.choose("other.seqc");
    EXPECT_EQ(awg.tab->shownSource(), "kept.seqc");
    EXPECT_EQ(awg.tab->editorText(), "wait(1);\n");
    EXPECT_EQ(awg.page.textAt(kFileList), "kept.seqc");
    EXPECT_NE(awg.message().find("cannot be opened"), std::string::npos) << awg.message();
    // A later save writes the shown text to the shown file only.
    awg.type("wait(3);\n");
    awg.press("save");
    EXPECT_EQ(fileText(awg.source() / "kept.seqc"), "wait(3);\n");
}

// Only a yes to the question whether to replace an existing file replaces it: not a later message's OK.
TEST(AwgTab, AFileIsReplacedOnlyWhenTheUserSaysSo) {
    AwgPage awg;
    awg.press("new");
    awg.type("first\n");
    awg.saveAs("kept.seqc");
    awg.press("new");
    awg.type("second\n");
    awg.saveAs("kept.seqc");
    EXPECT_NE(awg.message().find("already exists"), std::string::npos) << awg.message();
    awg.page.table.browser("/local/msgdialog/cancel", int64_t{1});
    awg.page.table.settle();

    fs::create_directory(awg.source() / "folder.seqc");
    awg.choose("folder.seqc");
    EXPECT_NE(awg.message().find("cannot be opened"), std::string::npos) << awg.message();
    awg.page.table.browser("/local/msgdialog/confirm", int64_t{1});
    awg.page.table.settle();
    EXPECT_EQ(fileText(awg.source() / "kept.seqc"), "first\n");

    awg.saveAs("kept.seqc");
    awg.page.table.browser("/local/msgdialog/confirm", int64_t{1});
    awg.page.table.settle();
    EXPECT_EQ(fileText(awg.source() / "kept.seqc"), "second\n");
    EXPECT_EQ(awg.tab->shownSource(), "kept.seqc");
}

TEST(AwgTab, UntitledBuffersNeverShareANameAndAFailedSaveSaysSo) {
    AwgPage awg;
    awg.press("new");
    awg.type("first\n");
    awg.press("new");
    awg.type("second\n");
    awg.choose(".hidden.untitled1");
    awg.saveAs("first.seqc");
    awg.press("new");
    EXPECT_EQ(awg.tab->shownSource(), ".hidden.untitled3");
    awg.choose(".hidden.untitled2");
    EXPECT_EQ(awg.tab->editorText(), "second\n");

    fs::remove_all(awg.source());
    awg.saveAs("lost.seqc");
    EXPECT_NE(awg.message().find("cannot be written"), std::string::npos) << awg.message();
}

TEST(AwgTab, AFileListElementThatIsNoSelectIsSkipped) {
    AwgPage awg(false);
    auto other = std::make_shared<detail::HTMLTabAwg>("awgtab0awg0sourcefilelist", "", "", awg.page.context.page,
                                                      awg.page.context.instrument, OptionalService<FolderWatch>());
    other->registerId();
    awg.tab->onChildrenConstructed();
    awg.press("new");
    EXPECT_EQ(awg.tab->shownSource(), ".hidden.untitled1");
}

TEST(AwgTab, TheFileListFollowsFilesThatOthersPutIntoTheSourceFolderWhileTheTabLives) {
    AwgPage awg;
    EXPECT_EQ(fs::path(awg.folderWatch.watched), awg.source());
    std::ofstream(awg.source() / "outside.seqc") << "wait(1);\n";
    EXPECT_EQ(awg.listed(), std::vector<std::string>{".hidden.device"});
    awg.folderWatch.change();
    awg.page.table.settle();
    EXPECT_EQ(awg.listed(), (std::vector<std::string>{".hidden.device", "outside.seqc"}));
    fs::remove(awg.source() / "outside.seqc");
    awg.folderWatch.change();
    awg.page.table.settle();
    EXPECT_EQ(awg.listed(), std::vector<std::string>{".hidden.device"});

    awg.tab.reset();
    EXPECT_TRUE(awg.folderWatch.held.expired());
}

TEST(AwgTab, TheWaveformTableListsTheDescriptorsInAnyLetterCase) {
    AwgPage awg;
    awg.page.table.instrument("/dev1234/awgs/0/waveform/descriptors",
                              std::string(R"({"WAVEFORMS":[{"Name":"w<1","FILENAME":"","function":"sine","channels":"1",)"
                                          R"("length":"1024"}],"waveforms":[{"name":"b","length":"x"}],"other":1})"));
    awg.page.table.settle();
    ASSERT_EQ(awg.tab->waveformRows().size(), 2u);
    EXPECT_EQ(awg.tab->waveformRows()[0].name, "w&lt;1");
    EXPECT_EQ(awg.tab->waveformRows()[0].length, 1024u);
    EXPECT_EQ(awg.tab->waveformRows()[1].id, "awgtab0wr_1");
    EXPECT_EQ(awg.tab->waveformRows()[1].length, 0u);
    const std::string table = awg.tab->renderWaveformTable();
    EXPECT_NE(table.find(R"(<tbody id="awgtab0awg0waveformsbody">)"), std::string::npos);
    EXPECT_NE(table.find("<tr id=\"awgtab0wr_0\"><td>w&lt;1</td><td></td><td>1</td><td>1024</td><td>sine</td></tr>"),
              std::string::npos)
        << table;
}

// The page's Run and Single exclude each other, the one pressed last winning, and follow what the core
// reports; the editor is read-only while the core runs.
TEST(AwgTab, RunAndSingleExcludeEachOtherAndFollowTheCore) {
    struct Press {
        const char* control;
        int64_t value;
        int64_t run, single, coreEnable, coreSingle;
    };
    AwgPage awg;
    for (const Press& press : {Press{"run", 1, 1, 0, 1, 0}, Press{"single", 1, 0, 1, 1, 1},
                               Press{"run", 1, 1, 0, 1, 0}, Press{"run", 0, 0, 0, 0, 0},
                               Press{"single", 1, 0, 1, 1, 1}, Press{"single", 0, 0, 0, 0, 1}}) {
        SCOPED_TRACE(std::string(press.control) + " " + std::to_string(press.value));
        awg.page.table.browserSettled(std::string("/local/awgtab0/") + press.control, press.value);
        EXPECT_EQ(awg.page.intAt("/local/awgtab0/run"), press.run);
        EXPECT_EQ(awg.page.intAt("/local/awgtab0/single"), press.single);
        EXPECT_EQ(awg.page.intAt(kCore + "enable"), press.coreEnable);
        EXPECT_EQ(awg.page.intAt(kCore + "single"), press.coreSingle);
    }
    awg.page.table.instrumentSettled(kCore + "single", int64_t{1});
    awg.page.table.instrumentSettled(kCore + "enable", int64_t{1});
    EXPECT_EQ(awg.page.intAt("/local/awgtab0/single"), 1);
    EXPECT_EQ(awg.page.intAt("/local/awgtab0/run"), 0);
    EXPECT_NE(fragment(awg.render(), "seqprogram").find("\"readonly\": true"), std::string::npos);
    // A single shot that ends: the core's enable falls back and both controls with it.
    awg.page.table.instrumentSettled(kCore + "enable", int64_t{0});
    EXPECT_EQ(awg.page.intAt("/local/awgtab0/single"), 0);
    EXPECT_EQ(awg.page.intAt("/local/awgtab0/run"), 0);
    EXPECT_NE(fragment(awg.render(), "seqprogram").find("\"readonly\": false"), std::string::npos);

    // Run pressed while the page still counts a single shot as running that the core has ended, its enable
    // still on the way: the core runs, whatever that late echo says.
    awg.page.table.browserSettled("/local/awgtab0/single", int64_t{1});
    awg.page.table.instrumentUntold(kCore + "single", int64_t{0});
    awg.page.table.instrumentUntold(kCore + "enable", int64_t{0});
    awg.page.table.browserSettled("/local/awgtab0/run", int64_t{1});
    EXPECT_EQ(awg.page.intAt(kCore + "enable"), 1);
    EXPECT_EQ(awg.page.intAt(kCore + "single"), 0);
    awg.page.table.instrument(kCore + "enable", int64_t{0});
    awg.page.table.pass();
    awg.page.table.instrumentSettled(kCore + "enable", int64_t{1});
    EXPECT_EQ(awg.page.intAt("/local/awgtab0/run"), 1);
    EXPECT_EQ(awg.page.intAt("/local/awgtab0/single"), 0);
}

// The sync status says whether the editor holds the instrument's program; To Device is usable only when
// it does not, and sends the program: as text for the instrument's own, through a save and a compile of
// the file otherwise, asked once whether or not uploads follow saves.
TEST(AwgTab, ToDeviceSendsWhatTheEditorHoldsWhenItDiffersFromTheInstrument) {
    AwgPage awg;
    EXPECT_EQ(awg.page.intAt(kSequencer + "syncstatus"), -1);
    awg.page.table.instrumentSettled(kCore + "sequencer/program", std::string("wait(1);\n"));
    EXPECT_EQ(awg.tab->editorText(), "wait(1);\n");
    EXPECT_EQ(awg.page.intAt(kSequencer + "syncstatus"), 0);
    EXPECT_TRUE(awg.readOnly("todevice"));
    awg.type("wait(2);\n");
    EXPECT_EQ(awg.page.intAt(kSequencer + "syncstatus"), 2);
    EXPECT_FALSE(awg.readOnly("todevice"));
    awg.press("todevice");
    EXPECT_EQ(awg.page.textAt(kModule + "compiler/sourcestring"), "wait(2);\n");
    EXPECT_EQ(awg.compileRequests(), 0u);

    awg.press("new");
    awg.type("wait(3);\n");
    awg.saveAs("demo.seqc");
    const std::size_t afterSaveAs = awg.compileRequests();
    EXPECT_EQ(awg.page.textAt(kModule + "compiler/sourcefile"), "demo.seqc");
    for (const int64_t autoUpload : {1, 0}) {
        SCOPED_TRACE(autoUpload);
        awg.page.table.browserSettled(kSequencer + "autoupload", autoUpload);
        const std::string text = "wait(" + std::to_string(4 + autoUpload) + ");\n";
        awg.type(text);
        const std::size_t before = awg.compileRequests();
        awg.press("todevice");
        EXPECT_EQ(fileText(awg.source() / "demo.seqc"), text);
        EXPECT_EQ(awg.compileRequests(), before + 1);
    }
    EXPECT_GE(afterSaveAs, 1u);
}

// Which of Save, Save As and Revert the page may use, for each source and while an upload runs.
TEST(AwgTab, SaveSaveAsAndRevertAreUsableOnlyWhereTheyAct) {
    struct Case {
        const char* situation;
        bool save, saveAs, revert;  // read-only
    };
    AwgPage awg;
    std::ofstream(awg.source() / "demo.seqc") << "wait(1);\n";
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.situation);
        EXPECT_EQ(awg.readOnly("save"), c.save);
        EXPECT_EQ(awg.readOnly("saveas"), c.saveAs);
        EXPECT_EQ(awg.readOnly("revert"), c.revert);
    };
    awg.type("wait(9);\n");
    check({"the instrument's program, edited", false, false, true});
    awg.press("new");
    check({"an untitled buffer", true, false, true});
    awg.choose("demo.seqc");
    check({"a file as saved", true, false, true});
    awg.type("wait(2);\n");
    check({"a file edited", false, false, false});
    awg.page.table.instrumentSettled(kModule + "elf/status", int64_t{2});
    check({"an upload running", true, true, true});
    awg.page.table.instrumentSettled(kModule + "elf/status", int64_t{0});
    check({"the upload done", false, false, false});
}

// The waveform table, the editor and the assembly each go out when their part changed: all three at
// first, both editors with "heightchange" true once the tab's height changed, and after a change of
// width the whole tab again.
TEST(AwgTab, EachFragmentGoesOutWhenItsPartChanged) {
    AwgPage awg;
    const std::string first = awg.render();
    for (const char* part : {"waveformsbody", "seqprogram", "seqassembly"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(fragment(first, part), "absent") << first;
    }
    EXPECT_EQ(fragment(first, "seqassembly"),
              "{ \"program\": \"\", \"readonly\": true, \"mimetype\": \"text/text\", \"heightchange\": false}");
    EXPECT_EQ(awg.render(), "");

    awg.tab->resize(800, 700);
    const std::string taller = awg.render();
    EXPECT_EQ(fragment(taller, "waveformsbody"), "absent");
    EXPECT_NE(fragment(taller, "seqprogram").find("\"heightchange\": true"), std::string::npos) << taller;
    EXPECT_NE(fragment(taller, "seqassembly").find("\"heightchange\": true"), std::string::npos) << taller;

    awg.page.table.instrumentSettled(kCore + "sequencer/assembly", std::string("ld r1, 1\n\"end\""));
    const std::string assembly = awg.render();
    EXPECT_EQ(fragment(assembly, "seqprogram"), "absent");
    EXPECT_EQ(fragment(assembly, "seqassembly"), "{ \"program\": \"ld r1, 1\\n\\\"end\\\"\", \"readonly\": true, "
                                                 "\"mimetype\": \"text/text\", \"heightchange\": false}");

    awg.tab->resize(900, 700);
    const std::string wider = awg.render();
    for (const char* part : {"waveformsbody", "seqprogram", "seqassembly"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(fragment(wider, part), "absent") << wider;
        EXPECT_EQ(fragment(wider, part).find("\"heightchange\": true"), std::string::npos);
    }
}

// The settings name the file shown and whether uploads follow saves, nothing of the instrument's program
// or an untitled buffer; loading them never changes what the editor shows.
TEST(AwgTab, SettingsKeepTheFileShownAndAutoUpload) {
    AwgPage awg;
    boost::property_tree::ptree onDevice;
    awg.tab->save(onDevice);
    EXPECT_FALSE(onDevice.get_optional<std::string>("sourceFile"));
    EXPECT_EQ(onDevice.get<std::string>("autoUpload"), "true");

    boost::property_tree::ptree other;
    other.put("sourceFile", "other.seqc");
    awg.tab->load(other, 1);
    awg.page.table.settle();
    EXPECT_EQ(awg.page.textAt(kModule + "compiler/sourcefile"), "");
    EXPECT_EQ(awg.page.intAt(kSequencer + "autoupload"), 1);

    std::ofstream(awg.source() / "demo.seqc") << "wait(1);\n";
    awg.choose("demo.seqc");
    awg.page.table.browserSettled(kSequencer + "autoupload", int64_t{0});
    boost::property_tree::ptree onFile;
    awg.tab->save(onFile);
    EXPECT_EQ(onFile.get<std::string>("sourceFile"), "demo.seqc");
    EXPECT_EQ(onFile.get<std::string>("autoUpload"), "false");
    other.put("autoUpload", true);
    awg.tab->load(other, 1);
    awg.page.table.settle();
    EXPECT_EQ(awg.page.intAt(kSequencer + "autoupload"), 1);
    EXPECT_EQ(awg.tab->shownSource(), "demo.seqc");
    EXPECT_EQ(awg.tab->editorText(), "wait(1);\n");
}

}  // namespace
}  // namespace kelvor::test
