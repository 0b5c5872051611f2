#include "DevicePageTable.hpp"
#include "base/TempFolder.hpp"
#include "device/HTMLTabAwg.hpp"
#include "model/CmdParser.hpp"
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

// The AWG tab "awgtab0" of a JXR, its file select and a data folder with "awg/src".
struct AwgPage {
    TempFolder data;
    DevicePage page{jxrReadings("AWG")};
    std::shared_ptr<HTMLObjectSelect> select;
    std::shared_ptr<detail::HTMLTabAwg> tab;

    explicit AwgPage(bool withSelect = true) {
        fs::create_directories(source());
        page.services.settings.dataPath = data.path().string();
        if (withSelect) {
            select = std::make_shared<HTMLObjectSelect>("awgtab0awg0sourcefilelist", "string", "awgtab0",
                                                        page.context.page, page.context.instrument, ConfigRule{},
                                                        std::vector<std::string>{kFileList});
            select->registerId();
        }
        tab = std::make_shared<detail::HTMLTabAwg>("awgtab0", "", "", page.context.page, page.context.instrument);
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
    void saveAs(const std::string& name) {
        press("saveas");
        page.table.browser("/local/actiondialog/textinput", name);
        page.table.settle();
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

TEST(AwgTab, SavesUnderANameKeepsUnsavedEditsInASwapFileAndRefusesNamesOutsideItsFolder) {
    AwgPage awg;
    awg.press("new");
    awg.type("playWave(sine(1024, 1.0, 0, 4));\n");
    awg.saveAs("demo.seqc");
    EXPECT_EQ(fileText(awg.source() / "demo.seqc"), "playWave(sine(1024, 1.0, 0, 4));\n");
    EXPECT_EQ(awg.tab->shownSource(), "demo.seqc");
    EXPECT_EQ(awg.listed(), (std::vector<std::string>{".hidden.device", "demo.seqc"}));

    awg.type("// edited\n");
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
                                                      awg.page.context.instrument);
    other->registerId();
    awg.tab->onChildrenConstructed();
    awg.press("new");
    EXPECT_EQ(awg.tab->shownSource(), ".hidden.untitled1");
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
