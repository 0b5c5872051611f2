#pragma once

#include "device/ControlIndex.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"
#include "model/OptionalService.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {
class CmdParser;
class FolderWatch;
class HTMLObjectSelect;
class ModuleRun;
}  // namespace kelvor

namespace kelvor::detail {

// One row of the waveform table: a waveform the AWG core reports in its descriptors.
struct WaveformDescriptor {
    std::string id;
    std::string name;
    std::string filename;
    std::string function;
    uint64_t channels = 0;
    uint64_t length = 0;
};

// The AWG sequencer tab of one AWG core (the index ends the id): an editor of the sequencer program (the
// instrument's program, untitled buffers kept in the session, or source files of the data folder's
// "awg/src" with swap files for unsaved edits), its own awgModule ("/module/<id><index>/awgModule") that
// compiles and uploads, the run controls, the waveform table and the assembly listing. Names from the page
// are plain file names inside the source folder. Where the session has a folder watch, the file list follows
// files that others put into or take from the source folder. Runs on the session's thread; no field needs a
// lock.
class HTMLTabAwg : public HTMLFigureBase {
public:
    HTMLTabAwg(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument,
               OptionalService<FolderWatch> folderWatch);
    ~HTMLTabAwg() override;

    void init() override;
    void handleChange(const std::string& path) override;
    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void action(CmdParser& command) override;
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // Sources (the editor's text and where it comes from).
    void onChangeSourceFileList(const std::string& path);
    void onChangeDeviceProgram(const std::string& path);
    void onChangeSourceFolder(const std::string& path);
    // Editor commands.
    void onChangeEdited(const std::string& path);
    void onChangeNew(const std::string& path);
    void onChangeRevert(const std::string& path);
    void onChangeSave(const std::string& path);
    void onChangeSaveAs(const std::string& path);
    void onChangeDialogConfirm(const std::string& path);
    void onChangeMsgDialogConfirm(const std::string& path);
    void onChangeMsgDialogCancel(const std::string& path);
    // Compile, upload and run.
    void onChangeToDevice(const std::string& path);
    void onChangeElfStatus(const std::string& path);
    void onChangeRunSingle(const std::string& path);
    void onChangeAwgRunState(const std::string& path);
    // What the instrument reports.
    void onChangeWaveformDescriptors(const std::string& path);
    void onChangeAssembly(const std::string& path);

    const std::vector<WaveformDescriptor>& waveformRows() const { return waveforms; }
    const std::string& editorText() const { return programText; }
    const std::string& shownSource() const { return sourceFileName; }
    std::string renderWaveformTable();

private:
    // The AWG core: the digits that end the id (0 when none).
    int32_t core();
    std::string sourceFolder() const;
    std::string modulePath();
    std::string childId(const char* suffix);
    // False (and the page told why) when the file cannot be read; the editor then keeps its text.
    bool loadSourceFile(const std::string& name, bool useSwap);
    // False (and the page told why) when the file cannot be written; through a temporary file.
    bool writeSourceFile(const std::string& name, const std::string& text);
    // Writes the editor's text as the source file, whose swap file then goes.
    bool saveSourceFile(const std::string& name);
    void removeSwapFile(const std::string& name);
    void updateFileList(const std::string& selection);
    void updateFileButtons();
    void updateSyncStatus();
    void forgetUntitled(const std::string& name);
    // The name the save-as dialog holds now, and whether Save As is pressed now.
    std::string enteredName() const;
    bool saveAsAsked() const;
    void saveUnderNewName();
    void tellUser(const std::string& title, const std::string& text);
    void showProgram();

    ControlIndex coreIndex;
    const OptionalService<FolderWatch> folderWatch_;
    // Wakes the session when the source folder's names change, while the watch is held.
    std::shared_ptr<LocalParameterThreadSync> sourceFolderChanged;
    std::shared_ptr<void> sourceFolderWatch;
    std::vector<WaveformDescriptor> waveforms;
    std::shared_ptr<ModuleRun> module;
    std::shared_ptr<LocalParameterBool> run, single;
    std::shared_ptr<LocalParameterBool> seqNew, seqRevert, seqSave, seqSaveAs;
    std::string saveAsPath;
    std::shared_ptr<LocalParameterInt> dialogMode;
    std::shared_ptr<LocalParameterBool> dialogConfirm;
    std::shared_ptr<LocalParameterString> dialogTextInput;
    std::shared_ptr<LocalParameterString> msgDialogTitle, msgDialogText;
    std::shared_ptr<LocalParameterBool> msgDialogConfirm, msgDialogCancel;
    std::shared_ptr<LocalParameterBool> edited, autoUpload, toDevice;
    std::shared_ptr<LocalParameterInt> syncStatus;
    std::shared_ptr<LocalParameterBool> compilerStart;
    std::shared_ptr<LocalParameterString> compilerSourceFile, compilerSourceString, compilerWaveforms, elfFile;
    std::shared_ptr<LocalParameterInt> elfStatus;
    std::shared_ptr<LocalParameterBool> awgEnable, awgSingle;
    std::shared_ptr<LocalParameterVectorString> deviceProgram, waveformDescriptors, deviceAssembly;
    std::shared_ptr<LocalParameterString> sourceFileList;
    std::shared_ptr<HTMLObjectSelect> sourceFileSelect;

    std::string programText;
    std::string savedText;
    std::string sourceFileName = ".hidden.device";
    std::map<std::string, std::string> untitledBuffers;
    // Untitled buffers are numbered by this count, which only grows: a new buffer never takes the name of
    // a kept one.
    uint64_t untitledCount = 0;
    // The message dialog asks whether to replace a file: only its answer to that question saves.
    bool replaceAsked = false;
    bool waveformsChanged = true;
    bool programChanged = true;
    bool assemblyChanged = true;
    bool heightChanged = false;
};

}  // namespace kelvor::detail
