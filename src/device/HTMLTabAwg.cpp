/*
 * Connects a sequencer editor on the page with one AWG core and with the module run that compiles
 * its source. init() creates the run, binds the page's buttons, the core's nodes and the module's
 * parameters, then starts watching the source folder. Commands go from the page's run and single
 * switches to the core, and onChangeAwgRunState() brings the core's state back. updateSyncStatus()
 * compares the text held here with the program on the device and sets the upload button to match.
 * Compiler parameters exist only when the page has a module directory, so code using them has to
 * test for that.
 */
#include "device/HTMLTabAwg.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "device/AwgSourceFolder.hpp"
#include "model/Device.hpp"
#include "model/FolderWatch.hpp"
#include "model/ModuleRun.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace kelvor::detail {

// These four are made here because init() hands them to addLocalParameter(), which binds an
// existing object; the others are created with their start value when they are bound.
HTMLTabAwg::HTMLTabAwg(const std::string& elementId, const std::string& format,
                       const std::string& parentElementId, const PageServices& pageServices,
                       InstrumentServices instrument, OptionalService<FolderWatch> folderWatch)
    : HTMLFigureBase("AWG", elementId, format, parentElementId, pageServices, instrument),
      folderWatch_(folderWatch),
      sourceFolderChanged(std::make_shared<LocalParameterThreadSync>(pageServices)),
      deviceProgram(std::make_shared<LocalParameterVectorString>(pageServices, std::string())),
      waveformDescriptors(std::make_shared<LocalParameterVectorString>(pageServices, std::string())),
      deviceAssembly(std::make_shared<LocalParameterVectorString>(pageServices, std::string())) {}

HTMLTabAwg::~HTMLTabAwg() {
    // Null when the page had no module directory at init(); otherwise the run is stopped along
    // with the tab.
    if (module) {
        module->stop();
    }
}

int32_t HTMLTabAwg::core() {
    // An id without an index counts as core 0, so init() needs no early return and the paths never
    // hold a negative number.
    return std::max(coreIndex.of(getId()), 0);
}

std::string HTMLTabAwg::modulePath() {
    // Built from the tab's id and not from the core alone, so tabs with different ids do not meet
    // in one run by showing the same core. Id tab1 on core 1 gives /module/tab11/awgModule.
    return "/module/" + getId() + std::to_string(core()) + "/awgModule";
}

std::string HTMLTabAwg::childId(const char* suffix) {
    // Id tab1 on core 1 with the suffix sourcefilelist gives tab1awg1sourcefilelist. The page has
    // to use the same pattern, or onChildrenConstructed() will not find the select.
    return getId() + "awg" + std::to_string(core()) + suffix;
}

std::string HTMLTabAwg::sourceFolder() const {
    return awgFolder(page().settings.server.dataPath, "src");
}

void HTMLTabAwg::init() {
    HTMLFigureBase::init();
    const std::string serial = instrument_.device.getSerial();
    const std::string awg = std::to_string(core());
    const std::string tab = "/local/" + getId();
    const std::string sequencer = tab + "/awgs/" + awg + "/sequencer/";
    const std::string node = "/" + serial + "/awgs/" + awg + "/";
    const std::string moduleParameter = modulePath() + "/";
    // Done first, since the module's parameters further down are bound only if this gave a run.
    if (page().paths.moduleDirectory()) {
        module = page().paths.moduleDirectory()->createModuleRun(modulePath());
    }
    // Both switches share one callback, which tells them apart by the end of the path. Renaming
    // either path would break that test.
    createLocalParameter(run, tab + "/run", false, &HTMLTabAwg::onChangeRunSingle);
    createLocalParameter(single, tab + "/single", false, &HTMLTabAwg::onChangeRunSingle);
    createLocalParameter(seqNew, sequencer + "new", false, &HTMLTabAwg::onChangeNew);
    // New, revert and save are push buttons: a repeated true has to be reported even though the
    // value did not change.
    page().paths.setAlwaysNotify(sequencer + "new", true);
    createLocalParameter(seqRevert, sequencer + "revert", false, &HTMLTabAwg::onChangeRevert);
    page().paths.setAlwaysNotify(sequencer + "revert", true);
    createLocalParameter(seqSave, sequencer + "save", false, &HTMLTabAwg::onChangeSave);
    page().paths.setAlwaysNotify(sequencer + "save", true);
    // Save As is a state, not a push button: it stays asked until the name is confirmed or the question is
    // cancelled, however many passes the user takes to type the name.
    saveAsPath = sequencer + "saveas";
    createLocalParameter(seqSaveAs, saveAsPath, false, &HTMLTabAwg::onChangeSaveAs);
    // The dialog paths hold neither tab id nor core, so tabs that bind them share one dialog, and
    // an answer can reach more than the tab that asked.
    createLocalParameter(dialogMode, "/local/actiondialog/mode", int64_t{0});
    createLocalParameter(dialogConfirm, "/local/actiondialog/confirm", false, &HTMLTabAwg::onChangeDialogConfirm);
    page().paths.setAlwaysNotify("/local/actiondialog/confirm", true);
    createLocalParameter(dialogTextInput, "/local/actiondialog/textinput", std::string("untitled.seqc"));
    createLocalParameter(msgDialogTitle, "/local/msgdialog/title", std::string());
    createLocalParameter(msgDialogText, "/local/msgdialog/text", std::string());
    createLocalParameter(msgDialogConfirm, "/local/msgdialog/confirm", false,
                         &HTMLTabAwg::onChangeMsgDialogConfirm);
    createLocalParameter(msgDialogCancel, "/local/msgdialog/cancel", false, &HTMLTabAwg::onChangeMsgDialogCancel);
    page().paths.setAlwaysNotify("/local/msgdialog/confirm", true);
    page().paths.setAlwaysNotify("/local/msgdialog/cancel", true);
    createLocalParameter(edited, sequencer + "edited", false, &HTMLTabAwg::onChangeEdited);
    createLocalParameter(autoUpload, sequencer + "autoupload", true);
    createLocalParameter(toDevice, sequencer + "todevice", false, &HTMLTabAwg::onChangeToDevice);
    page().paths.setAlwaysNotify(sequencer + "todevice", true);
    // Starts at -1, the same value updateSyncStatus() gives when there is no program on either
    // side.
    createLocalParameter(syncStatus, sequencer + "syncstatus", int64_t{-1});
    createLocalParameter(awgEnable, node + "enable", false, &HTMLTabAwg::onChangeAwgRunState);
    createLocalParameter(awgSingle, node + "single", false, &HTMLTabAwg::onChangeAwgRunState);
    addLocalParameter(deviceProgram, node + "sequencer/program", &HTMLTabAwg::onChangeDeviceProgram);
    addLocalParameter(waveformDescriptors, node + "waveform/descriptors", &HTMLTabAwg::onChangeWaveformDescriptors);
    addLocalParameter(deviceAssembly, node + "sequencer/assembly", &HTMLTabAwg::onChangeAssembly);
    // Without a run these pointers stay null. onChangeToDevice() and load() test them for that
    // reason.
    if (module) {
        createLocalParameter(compilerStart, moduleParameter + "compiler/start", false);
        createLocalParameter(compilerSourceFile, moduleParameter + "compiler/sourcefile", std::string());
        createLocalParameter(compilerSourceString, moduleParameter + "compiler/sourcestring", std::string());
        createLocalParameter(compilerWaveforms, moduleParameter + "compiler/waveforms", std::string());
        createLocalParameter(elfFile, moduleParameter + "elf/file", std::string());
        createLocalParameter(elfStatus, moduleParameter + "elf/status", int64_t{-1}, &HTMLTabAwg::onChangeElfStatus);
        // Device and index are set before the run is started or executed, so it knows its target
        // from the beginning.
        module->set(moduleParameter + "device", serial);
        module->set(moduleParameter + "index", static_cast<int64_t>(core()));
        // A run that is already going is not started again, but execute() is called in both cases.
        if (module->stopped()) {
            module->start();
        }
        module->execute();
    }
    createLocalParameter(sourceFileList, tab + "/awgs/" + awg + "/awgsourcefilelist", std::string(".hidden.device"),
                         &HTMLTabAwg::onChangeSourceFileList);
    // Bound before the watch is set up, so a change reported right afterwards already finds its
    // callback.
    addLocalParameter(sourceFolderChanged, tab + "/awgs/" + awg + "/sourcefolderchanged",
                      &HTMLTabAwg::onChangeSourceFolder);
    if (folderWatch_) {
        // The watch is given the thread-sync parameter and not the tab itself, so a folder change
        // arrives as an ordinary parameter change.
        sourceFolderWatch = folderWatch_->watchFolder(sourceFolder(), sourceFolderChanged);
    }
    // Both texts start equal, so the first comparison does not report a difference nobody made.
    programText = deviceProgram->get();
}

void HTMLTabAwg::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabAwg. This is usually not needed.";
    markChanged();
}

void HTMLTabAwg::onChildrenConstructed() {
    const std::string selectId = childId("sourcefilelist");
    if (!page().ids.contains(selectId)) {
        QO_LOG(logging::error) << "HTMLTabAwg - select box object with id '" << selectId << "' not found.";
        return;
    }
    sourceFileSelect = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId));
    // The cast gives null for an object of another type. It is logged apart from a missing id, so
    // the message tells which of the two the page got wrong.
    if (!sourceFileSelect) {
        QO_LOG(logging::error) << "HTMLTabAwg - object with id '" << selectId << "' is not a select box.";
        return;
    }
    // Waits until here because the list needs the select, which did not exist yet during init().
    updateFileList(sourceFileName);
}

void HTMLTabAwg::save(boost::property_tree::ptree& tree) {
    // A hidden name is left out of the settings, so load() finds no entry and falls back to the
    // current name.
    if (!isHiddenName(sourceFileName)) {
        tree.put("sourceFile", sourceFileName);
    }
    // Before the parameter exists, false is stored.
    tree.put("autoUpload", autoUpload && autoUpload->get());
}

void HTMLTabAwg::load(const boost::property_tree::ptree& tree, int32_t /*version*/) {
    // A tab whose current name is hidden keeps it whatever the settings say. The name goes to the
    // compiler's parameter, which exists only with a module run.
    if (compilerSourceFile && !isHiddenName(sourceFileName)) {
        compilerSourceFile->setIfChanged(tree.get("sourceFile", sourceFileName));
    }
    if (autoUpload) {
        // A missing entry, or one that does not read as a boolean, keeps the present setting.
        autoUpload->setIfChanged(tree.get_optional<bool>("autoUpload").value_or(autoUpload->get()));
    }
    // Set even if nothing in the settings differed, so program and assembly both count as changed
    // afterwards.
    programChanged = true;
    assemblyChanged = true;
}

void HTMLTabAwg::updateSyncStatus() {
    const std::string& onDevice = deviceProgram->get();
    // Three outcomes: different texts give 2 and free the upload button, equal texts give 0 and
    // lock it, and two empty texts give -1 and leave the button as it is. An empty device with
    // text in the editor is a difference and gives 2.
    if (onDevice != programText) {
        syncStatus->set(2);
        toDevice->setReadOnlyUI(false);
    } else if (!onDevice.empty()) {
        syncStatus->set(0);
        toDevice->setReadOnlyUI(true);
    } else {
        syncStatus->set(-1);
    }
}

void HTMLTabAwg::onChangeToDevice(const std::string& /*path*/) {
    // Only the press counts; a write of false must neither save nor compile.
    if (!toDevice->get()) {
        return;
    }
    // The save compiles the file when uploads follow saves; otherwise the compile is asked for here.
    seqSave->set(true);
    // Stopping here when uploads follow saves avoids a second compile of the same file. Without a
    // module run there is no start parameter to set.
    if (autoUpload->get() || !compilerStart) {
        return;
    }
    updateFileButtons();
    QO_LOG(logging::status) << "Compiling & uploading source file " << sourceFileName;
    compilerStart->set(true);
}

void HTMLTabAwg::onChangeElfStatus(const std::string& /*path*/) {
    updateFileButtons();
}

// Turns the two page switches into the core's enable and single nodes. Run alone gives enable
// without single, single alone gives both, and neither gives enable off with the single node left
// as it was.
void HTMLTabAwg::onChangeRunSingle(const std::string& path) {
    const bool runOn = run->get();
    const bool singleOn = single->get();
    if (!runOn && !singleOn) {
        awgEnable->setIfChanged(false);
        return;
    }
    // The control set last wins.
    if (runOn && singleOn && path.ends_with("run")) {
        single->setIfChanged(false);
        awgSingle->setIfChanged(false);
        // The core may have ended the single shot already, its enable still on the way here: written
        // again, the core runs whatever that echo says.
        awgEnable->set(true);
        return;
    }
    if (runOn && singleOn) {
        // Reached when single was set while run was on: run goes off and the core is switched to a
        // single shot. The enable written below is common to this case and the next.
        run->setIfChanged(false);
        awgSingle->setIfChanged(true);
    } else {
        // Exactly one switch is on here, so a false singleOn means a continuous run.
        awgSingle->setIfChanged(singleOn);
    }
    // Written after the single node, so the core already has the kind of run when it is enabled.
    awgEnable->setIfChanged(true);
}

void HTMLTabAwg::onChangeAwgRunState(const std::string& path) {
    const bool enabled = awgEnable->get();
    // The reverse of onChangeRunSingle(): enabled with single lights the single switch, enabled
    // alone lights run, and a disabled core clears both. A core that ends its single shot thus
    // clears the page's switch. Writing only real changes keeps the two callbacks from answering
    // each other without end.
    single->setIfChanged(enabled && awgSingle->get());
    run->setIfChanged(enabled && !awgSingle->get());
    // A change of the single node alone does not affect whether the editor may be used, so it
    // causes no redraw from here.
    if (path.ends_with("enable")) {
        // The editor is read-only while the core runs.
        programChanged = true;
        markSelfChanged();
    }
}

}  // namespace kelvor::detail
