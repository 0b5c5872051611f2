#include "DevicePageTable.hpp"
#include "base/TempFolder.hpp"
#include "device/HTMLTabAwg.hpp"
#include "model/CmdParser.hpp"
#include "model/FolderWatch.hpp"
#include "model/LocalParameters.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelvor::test {
namespace {

namespace fs = std::filesystem;

const std::string kSequencer = "/local/awgtab0/awgs/0/sequencer/";
const std::string kFileList = "/local/awgtab0/awgs/0/awgsourcefilelist";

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
    DevicePage page{jxrReadings("AWG")};
    std::shared_ptr<HTMLObjectSelect> select;
    std::shared_ptr<detail::HTMLTabAwg> tab;

    explicit AwgPage(bool withSelect = true) {
        page.table.pushButtonsFallBack = true;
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
};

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

}  // namespace
}  // namespace kelvor::test
