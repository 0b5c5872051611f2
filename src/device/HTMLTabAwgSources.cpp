// The AWG tab's sources and editor commands: the instrument's program, untitled buffers and source files
// with their swap files; new, revert, save and save-as.
#include "base/FileContents.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/XmlDecode.hpp"
#include "base/WebServerProperties.hpp"
#include "datafile/SafeFile.hpp"
#include "device/AwgSourceFolder.hpp"
#include "device/HTMLTabAwg.hpp"
#include "model/CmdParser.hpp"
#include "model/Device.hpp"
#include "model/UnitCalculator.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <filesystem>

namespace kelvor::detail {

namespace {

constexpr const char* kDeviceSource = ".hidden.device";
constexpr const char* kUntitledPrefix = ".hidden.untitled";
constexpr const char* kNameInput = "/local/actiondialog/textinput";

bool isUntitled(const std::string& name) {
    return hiddenSuffix(name).starts_with("untitled");
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

void HTMLTabAwg::tellUser(const std::string& title, const std::string& text) {
    QO_LOG(logging::warning) << "HTMLTabAwg: " << text;
    replaceAsked = false;
    msgDialogCancel->setHiddenUI(true);
    msgDialogTitle->setIfChanged(title);
    msgDialogText->setIfChanged(text);
}

void HTMLTabAwg::showProgram() {
    programChanged = true;
    markSelfChanged();
}

bool HTMLTabAwg::loadSourceFile(const std::string& name, bool useSwap) {
    if (!isPlainFileName(name)) {
        return false;
    }
    std::string path = joinPath(sourceFolder(), name);
    if (const std::string swap = joinPath(sourceFolder(), swapFileName(name)); useSwap && fileExists(swap)) {
        path = swap;
    }
    std::string text;
    if (!readWholeFile(path, text)) {
        tellUser("Open", "The file '" + name + "' cannot be opened.");
        return false;
    }
    programText = std::move(text);
    edited->setIfChanged(false);
    updateSyncStatus();
    showProgram();
    return true;
}

bool HTMLTabAwg::writeSourceFile(const std::string& name, const std::string& text) {
    if (!isPlainFileName(name)) {
        tellUser("Save", "The name '" + name + "' is not a file name of the source folder.");
        return false;
    }
    try {
        replaceFileContents(joinPath(sourceFolder(), name), text);
    } catch (const std::exception& error) {
        tellUser("Save", "The file '" + name + "' cannot be written: " + error.what());
        return false;
    }
    return true;
}

bool HTMLTabAwg::saveSourceFile(const std::string& name) {
    if (!writeSourceFile(name, programText)) {
        return false;
    }
    removeSwapFile(name);
    savedText = programText;
    edited->setIfChanged(false);
    updateSyncStatus();
    return true;
}

void HTMLTabAwg::removeSwapFile(const std::string& name) {
    std::error_code error;
    std::filesystem::remove(joinPath(sourceFolder(), swapFileName(name)), error);
    if (error) {
        QO_LOG(logging::warning) << "HTMLTabAwg: the swap file of '" << name << "' cannot be deleted: "
                                 << error.message();
    }
}

void HTMLTabAwg::onChangeSourceFileList(const std::string& /*path*/) {
    const std::string old = sourceFileName;
    const std::string chosen = sourceFileList->get();
    if (chosen == old && !isHiddenName(chosen)) {
        // The file shown already (the list set again after a save): reading it again would drop the
        // editor's text, and the module's names would be written again while it uploads.
        return;
    }
    const std::string oldText = programText;
    if (!isHiddenName(chosen)) {
        if (!isPlainFileName(chosen) || !loadSourceFile(chosen, true)) {
            // The old source stays shown and selected: a later save must not write its text elsewhere.
            sourceFileList->setIfChanged(old);
            updateFileList(old);
            return;
        }
    }
    // Unsaved edits of a file that the user leaves, for whatever source, wait in its swap file.
    if (edited->get() && !isHiddenName(old) && !old.empty() && old != chosen) {
        writeSourceFile(swapFileName(old), oldText);
    }
    if (edited->get() && isUntitled(old)) {
        untitledBuffers[old] = oldText;
    }
    if (isHiddenName(chosen)) {
        if (chosen == kDeviceSource) {
            programText = deviceProgram->get();
        } else if (isUntitled(chosen)) {
            programText = untitledBuffers[chosen];
        } else {
            QO_LOG(logging::warning) << "Invalid option value " << chosen;
        }
        if (compilerSourceFile) {
            compilerSourceFile->setIfChanged(std::string());
            elfFile->setIfChanged(std::string());
        }
        updateSyncStatus();
        showProgram();
    } else if (compilerSourceFile) {
        compilerSourceFile->setIfChanged(chosen);
        elfFile->setIfChanged(std::string());
    }
    sourceFileName = chosen;
    updateFileButtons();
    edited->setIfChanged(!isHiddenName(chosen) && fileExists(joinPath(sourceFolder(), swapFileName(chosen))));
    dialogTextInput->setIfChanged(isHiddenName(chosen) ? std::string("untitled.seqc") : chosen);
    savedText = programText;
}

void HTMLTabAwg::onChangeDeviceProgram(const std::string& path) {
    if (sourceFileName == kDeviceSource) {
        onChangeSourceFileList(path);
    }
    updateSyncStatus();
}

void HTMLTabAwg::onChangeSourceFolder(const std::string& /*path*/) {
    updateFileList(sourceFileName);
}

void HTMLTabAwg::updateFileList(const std::string& selection) {
    if (!sourceFileSelect) {
        return;
    }
    std::string chosen = selection;
    if (chosen.empty()) {
        for (const auto& option : sourceFileSelect->getOptions()) {
            if (option->isSelected()) {
                chosen = option->getValue();
                break;
            }
        }
    }
    SelectOptionList options;
    bool found = chosen == kDeviceSource;
    options.push_back(std::make_shared<HTMLObjectSelectOption>(
        kDeviceSource, "[ " + instrument_.device.getSerial() + " ]" + (found && edited->get() ? "*" : ""), false,
        found));
    for (const auto& [name, text] : untitledBuffers) {
        const bool selected = !found && name == chosen;
        found = found || selected;
        options.push_back(std::make_shared<HTMLObjectSelectOption>(
            name, "[ " + hiddenSuffix(name) + " ] *", false, selected));
    }
    for (const std::string& name : listAwgFiles(page().settings.server.dataPath, "src")) {
        const bool marked = fileExists(joinPath(sourceFolder(), swapFileName(name))) ||
                            (name == sourceFileName && edited->get());
        const bool selected = !found && name == chosen;
        found = found || selected;
        options.push_back(std::make_shared<HTMLObjectSelectOption>(name, name + (marked ? " *" : ""), false, selected));
    }
    if (!found) {
        options.front()->setSelected(true);
    }
    sourceFileSelect->setOptions(std::move(options), true);
    sourceFileSelect->markChanged();
    sourceFileList->setIfChanged(sourceFileName);
}

void HTMLTabAwg::action(CmdParser& command) {
    if (command.action == "program_changed") {
        if (command.data.empty()) {
            QO_LOG(logging::error) << "HTMLTabAwg: program_changed command - invalid data";
            return;
        }
        // The command's data arrives escaped for XML; the editor's own entity forms go too.
        std::string text = decodeXmlText(htmlToPlainText(command.data.front()));
        if (text == programText) {
            return;
        }
        programText = std::move(text);
        edited->setIfChanged(savedText != programText);
    } else if (command.action == "program_save") {
        seqSave->setIfChanged(true);
    } else if (command.action == "program_saveas") {
        seqSaveAs->setIfChanged(true);
    }
}

void HTMLTabAwg::onChangeEdited(const std::string& /*path*/) {
    updateFileButtons();
    updateSyncStatus();
    updateFileList(sourceFileName);
}

void HTMLTabAwg::onChangeNew(const std::string& /*path*/) {
    if (!seqNew->get()) {
        return;
    }
    if (edited->get() && !isHiddenName(sourceFileName)) {
        writeSourceFile(swapFileName(sourceFileName), programText);
    } else if (edited->get() && isUntitled(sourceFileName)) {
        untitledBuffers[sourceFileName] = programText;
    }
    const std::string name = kUntitledPrefix + std::to_string(++untitledCount);
    untitledBuffers[name] = std::string();
    programText.clear();
    savedText.clear();
    sourceFileName = name;
    edited->setIfChanged(false);
    updateFileList(name);
    updateSyncStatus();
    updateFileButtons();
    dialogTextInput->setIfChanged(std::string("untitled.seqc"));
    showProgram();
}

void HTMLTabAwg::onChangeRevert(const std::string& /*path*/) {
    if (!seqRevert->get() || isHiddenName(sourceFileName)) {
        return;
    }
    loadSourceFile(sourceFileName, false);
    removeSwapFile(sourceFileName);
    edited->setIfChanged(false);
    updateFileList(sourceFileName);
}

void HTMLTabAwg::onChangeSave(const std::string& /*path*/) {
    if (!seqSave->get()) {
        return;
    }
    const std::string name = sourceFileName;
    if (name.empty() || isHiddenName(name)) {
        if (name == kDeviceSource && compilerSourceString) {
            compilerSourceString->setIfChanged(programText);
        } else {
            seqSaveAs->setIfChanged(true);
        }
        return;
    }
    if (compilerSourceFile) {
        compilerSourceFile->setIfChanged(name);
        elfFile->setIfChanged(std::string());
    }
    // A failed save compiles nothing: the module would upload the old file.
    const bool saved = saveSourceFile(name);
    updateFileList(name);
    if (saved && autoUpload->get() && compilerStart) {
        updateFileButtons();
        QO_LOG(logging::status) << "Compiling & uploading source file " << name;
        compilerStart->set(true);
    }
}

void HTMLTabAwg::onChangeSaveAs(const std::string& /*path*/) {
    dialogMode->setIfChanged(seqSaveAs->get() ? 2 : 0);
}

void HTMLTabAwg::onChangeDialogConfirm(const std::string& /*path*/) {
    // The OK is a push button shared with other dialogs: its fall back to false in the pass after a press
    // is no answer, and must not end a save-as whose replace question is still open.
    if (!dialogConfirm->get() || !saveAsAsked()) {
        return;
    }
    const std::string name = enteredName();
    if (!isPlainFileName(name) || name.starts_with(".")) {
        // The save-as ends here: the message's OK is no answer to a question about replacing a file.
        seqSaveAs->setIfChanged(false);
        tellUser("Save As", "The name '" + name + "' is not a file name of the source folder.");
        return;
    }
    if (fileExists(joinPath(sourceFolder(), name))) {
        msgDialogCancel->setHiddenUI(false);
        msgDialogCancel->setReadOnlyUI(false);
        msgDialogConfirm->setHiddenUI(false);
        msgDialogConfirm->setReadOnlyUI(false);
        msgDialogTitle->setIfChanged(std::string("Confirm Save As"));
        msgDialogText->setIfChanged("File '" + name + "' already exists.\nDo you want to replace it?");
        replaceAsked = true;
        return;
    }
    saveUnderNewName();
}

void HTMLTabAwg::onChangeMsgDialogConfirm(const std::string& /*path*/) {
    if (msgDialogConfirm->get() && replaceAsked && saveAsAsked()) {
        replaceAsked = false;
        saveUnderNewName();
    }
}

void HTMLTabAwg::onChangeMsgDialogCancel(const std::string& /*path*/) {
    if (msgDialogCancel->get() && replaceAsked) {
        replaceAsked = false;
        seqSaveAs->setIfChanged(false);
    }
}

// Both from the path table: the Save As press, the name and the OK that confirms it may arrive together,
// and the OK may be told first.
std::string HTMLTabAwg::enteredName() const {
    return page().paths.getString(kNameInput);
}

bool HTMLTabAwg::saveAsAsked() const {
    return page().paths.getInt(saveAsPath) != 0;
}

void HTMLTabAwg::saveUnderNewName() {
    // Written even when this parameter has not been told the press yet (the OK may be told first in a pass):
    // the save-as ends here.
    seqSaveAs->set(false);
    const std::string name = enteredName();
    // A name that cannot be written is not taken: the shown source stays.
    if (!saveSourceFile(name)) {
        return;
    }
    const std::string old = sourceFileName;
    sourceFileName = name;
    seqSave->set(true);
    forgetUntitled(old);
}

void HTMLTabAwg::forgetUntitled(const std::string& name) {
    if (isHiddenName(name)) {
        untitledBuffers.erase(name);
    }
}

void HTMLTabAwg::updateFileButtons() {
    const std::string source = sourceFileList->get();
    bool save = !edited->get();
    bool saveAs = false;
    bool revert = !edited->get();
    if (elfStatus && elfStatus->get() == 2) {
        save = saveAs = revert = true;
    } else if (source == kDeviceSource) {
        revert = true;
    } else if (isUntitled(source)) {
        save = true;
        revert = true;
    } else if (isHiddenName(source)) {
        QO_LOG(logging::warning) << "Invalid option value " << source;
        return;
    }
    seqSave->setReadOnlyUI(save);
    seqSaveAs->setReadOnlyUI(saveAs);
    seqRevert->setReadOnlyUI(revert);
}

}  // namespace kelvor::detail
