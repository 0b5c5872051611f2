/*
 * Compiles sequencer source into an ELF file and writes that file to an AWG node of the session's
 * device, steered by parameters a client sets. A pass of runOnce performs the action chosen
 * earlier, then chooseNextAction takes the next request and copies the parameters into settings_.
 * A successful compile raises elf/upload itself, so the upload follows as a request of its own.
 * The long work runs on a copy of the settings without holding settingsMutex, which is taken
 * briefly to publish results. Failures of that work end in the status parameters.
 */
#include "module/AwgModule.hpp"

#include <boost/algorithm/string/split.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "awg/AWGCompiler.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/WaveFolder.hpp"
#include "base/Crc16.hpp"
#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "client/CancelCallback.hpp"
#include "client/QOAPIException.hpp"
#include "client/QOVectorData.hpp"
#include "module/AwgModuleImpl.hpp"

namespace kelvor {

namespace impl {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWaveMemoryBase = 0xD0000000;

// A name, directory or device a client gave that the module will not use; its text is shown as it is.
class AwgRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends an upload as soon as a client sets any parameter of the module.
class ElfUploadCancelCallback : public CancelCallback {
public:
    ElfUploadCancelCallback(std::mutex& settingsMutex, std::function<bool()> parametersSet)
        : settingsMutex_(settingsMutex), parametersSet_(std::move(parametersSet)) {}

    // Interrupts by throwing and never by returning true. It takes settingsMutex itself, so
    // uploadChecked holds no lock on that mutex while vectorWrite runs.
    bool cancel() override {
        std::lock_guard lock(settingsMutex_);
        if (parametersSet_()) {
            BOOST_THROW_EXCEPTION(QOException("File upload interrupted.", 0x8000));
        }
        return false;
    }

private:
    // Both members refer back to the module without keeping it alive: the mutex by reference, the
    // function through the captured this.
    std::mutex& settingsMutex_;
    std::function<bool()> parametersSet_;
};

void requireInside(const std::string& name) {
    if (!isRelativeNameInside(name)) {
        throw AwgRefusal("The name '" + name + "' does not lie inside the AWG module's folders.");
    }
}

// Drops the folder and the last extension, so "seq/ramp.v2.seqc" becomes "ramp.v2". Sources of the
// same name in different folders therefore share one default ELF name.
std::string stem(const std::string& name) {
    return fs::path(name).filename().replace_extension().string();
}

// Names, folders and patterns of "waves", separated by ";"; an empty piece stands for the folder itself.
std::vector<std::string> waveNames(const std::string& waveList, const std::string& wavesFolder) {
    if (waveList.empty()) {
        return everyWaveFileOf(wavesFolder);
    }
    std::vector<std::string> pieces;
    // Adjacent separators are merged, so "a.csv;;b.csv" gives two pieces. A separator at either
    // end still leaves an empty piece: "a.csv;" gives "a.csv" and the whole folder.
    boost::algorithm::split(pieces, waveList, [](char c) { return c == ';'; },
                            boost::algorithm::token_compress_on);
    std::vector<std::string> names;
    for (const std::string& piece : pieces) {
        if (piece.empty()) {
            names.push_back(wavesFolder);
            continue;
        }
        requireInside(piece);
        names.push_back(joinPath(wavesFolder, piece));
    }
    return names;
}

// Compares resolved paths by their parts, not as text. Against "/data", the candidate "/data/x"
// gives "x" and passes, "/data" itself gives "." and passes, and "/data2" gives "../data2" and
// fails although it starts with the same characters. An empty result means that no relative path
// exists.
bool insideFolder(const fs::path& folder, const fs::path& candidate) {
    const fs::path root = fs::weakly_canonical(folder);
    const fs::path relative = fs::weakly_canonical(candidate).lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

AwgModuleImpl::AwgModuleImpl(ExceptionSink* sink, const ModuleServer& server, ModuleFolders folders,
                             std::shared_ptr<const SessionDevice> sessionDevice)
    : DAQBaseImpl("awgModule", sink, server, folders, NORMAL),
      dataFolder_(folders.directory),
      sessionDevice_(std::move(sessionDevice)),
      sourceFile_(std::make_shared<ModuleParamString>("compiler/sourcefile", "")),
      sourceString_(std::make_shared<ModuleParamString>("compiler/sourcestring", "")),
      waveforms_(std::make_shared<ModuleParamString>("compiler/waveforms", "")),
      statusString_(std::make_shared<ModuleParamString>("compiler/statusstring", "")),
      compilerStatus_(std::make_shared<ModuleParamInt>("compiler/status", -1)),
      compilerStart_(std::make_shared<ModuleParamInt>("compiler/start", 0)),
      device_(std::make_shared<ModuleParamString>("device", "")),
      directory_(std::make_shared<ModuleParamString>("directory", folders.directory)),
      elfFile_(std::make_shared<ModuleParamString>("elf/file", "")),
      elfUpload_(std::make_shared<ModuleParamInt>("elf/upload", 0)),
      elfStatus_(std::make_shared<ModuleParamInt>("elf/status", -1)),
      elfChecksum_(std::make_shared<ModuleParamInt>("elf/checksum", 0)),
      index_(std::make_shared<ModuleParamInt>("index", 0)) {
    for (const ModuleParamPtr& parameter :
         {ModuleParamPtr(sourceFile_), ModuleParamPtr(sourceString_), ModuleParamPtr(waveforms_),
          ModuleParamPtr(statusString_), ModuleParamPtr(compilerStatus_), ModuleParamPtr(compilerStart_),
          ModuleParamPtr(device_), ModuleParamPtr(directory_), ModuleParamPtr(elfFile_),
          ModuleParamPtr(elfUpload_), ModuleParamPtr(elfStatus_), ModuleParamPtr(elfChecksum_),
          ModuleParamPtr(index_)}) {
        addParam(parameter);
    }
    const std::string folder = joinPath(folders.directory, "awg");
    // Creates the subfolders of the starting directory alone; a directory the client sets later
    // gets none here. A failure is logged and the module is still built.
    try {
        for (const char* sub : {"src", "waves", "elf"}) {
            fs::create_directories(joinPath(folder, sub));
        }
    } catch (const std::exception& e) {
        QO_LOG(logging::error) << "Failed to create directory structure in module data path " << folder << ":"
                               << e.what();
    }
    std::lock_guard lock(settingsMutex);
    transferModuleParams();
}

// The caller holds settingsMutex, so the settings are one consistent set. Compile and upload read
// settings_ and not the parameters, so a value set after this call counts from the next transfer.
void AwgModuleImpl::transferModuleParams() {
    settings_.directory = directory_->getValue();
    settings_.sourceFileName = sourceFile_->getValue();
    settings_.sourceText = sourceString_->getValue();
    settings_.waveList = waveforms_->getValue();
    settings_.elfFile = elfFile_->getValue();
    settings_.deviceName = device_->getValue();
    settings_.index = index_->getValue();
}

// Returns a copy, so that a compile or upload can use it for as long as it takes without blocking
// clients on the mutex.
AwgModuleImpl::ModuleSettings AwgModuleImpl::takenSettings() const {
    std::lock_guard lock(settingsMutex);
    return settings_;
}

void AwgModuleImpl::execute() {
    std::lock_guard lock(settingsMutex);
    // Happens at the first start alone; later starts leave settings_ as it is until
    // chooseNextAction takes a request and transfers again.
    if (!paramsTransferred_) {
        transferModuleParams();
        paramsTransferred_ = true;
    }
    // Cleared before the wake-up: a thread woken earlier could still see finished() in runOnce and
    // go back to waiting.
    setFinished(false);
    wakeModuleThread();
}

// Tests the same three conditions from which chooseNextAction picks when idle, so a new kind of
// request belongs in both.
bool AwgModuleImpl::requestPending() const {
    return elfUpload_->getValue() == 1 || compilerStart_->getValue() == 1 || !sourceString_->getValue().empty();
}

void AwgModuleImpl::runOnce() {
    serveFinishRequest();
    if (finished()) {
        waitForWork();
    } else {
        // Runs without settingsMutex because the actions lock it themselves to publish their
        // status, and a std::mutex must not be locked twice by one thread. The lock below covers
        // just the choice of the next action.
        runAction();
        std::lock_guard lock(settingsMutex);
        chooseNextAction();
    }
    serveSaveRequest(DAQNodeTree());
}

void AwgModuleImpl::runAction() {
    switch (action_) {
        case upload:
            action_ = uploadElf() ? idle : failed;
            break;
        case compileFile:
            action_ = compile(SourceType_t::FILE) ? idle : failed;
            break;
        case compileString: {
            const std::string compiled = takenSettings().sourceText;
            action_ = compile(SourceType_t::STRING) ? idle : failed;
            // A text a client set while this one compiled is the next request: it stays.
            std::lock_guard lock(settingsMutex);
            // Without this reset, chooseNextAction would find the same text again and compile it
            // over and over.
            if (sourceString_->getValue() == compiled) {
                sourceString_->setString("");
            }
            break;
        }
        case idle:
            waitForWork();
            break;
        default:
            break;
    }
}

// Called with settingsMutex held. The order of the branches is the priority: an upload raised by a
// finished compile goes before a waiting compile, which might otherwise replace the ELF file
// first.
void AwgModuleImpl::chooseNextAction() {
    if (action_ == idle && elfUpload_->getValue() == 1) {
        transferModuleParams();
        acknowledgeParameterSets();
        elfUpload_->setInt(0);
        // Busy from the moment the request is taken: a client sees no gap between the request and the upload.
        elfStatus_->setInt(2);
        action_ = upload;
    } else if (action_ == idle && compilerStart_->getValue() == 1) {
        transferModuleParams();
        acknowledgeParameterSets();
        compilerStart_->setInt(0);
        action_ = compileFile;
    } else if (action_ == idle && !sourceString_->getValue().empty()) {
        transferModuleParams();
        acknowledgeParameterSets();
        // Unlike the two requests above, the text is not cleared here; runAction does that after
        // the compile, once it can compare it with what was compiled.
        action_ = compileString;
    } else if (action_ == failed) {
        // A failure also drops an upload or file compile requested while the action ran. A source
        // text set in that time stays and is taken in a later pass.
        elfUpload_->setInt(0);
        compilerStart_->setInt(0);
        action_ = idle;
    }
}

std::string AwgModuleImpl::moduleFolder(const ModuleSettings& settings) {
    return joinPath(settings.directory, "awg");
}

std::string AwgModuleImpl::checkedModuleFolder(const ModuleSettings& settings) const {
    // The directory is a client's parameter, while dataFolder_ stays as given at construction. A
    // relative directory is refused because its meaning would depend on the working directory of
    // the process.
    if (!fs::path(settings.directory).is_absolute() || !insideFolder(dataFolder_, settings.directory)) {
        throw AwgRefusal("The directory '" + settings.directory + "' does not lie inside the data folder.");
    }
    return moduleFolder(settings);
}

// Status and text change under one lock, so they match for whoever reads them under it. Status -1
// means not compiled yet or running, 0 success, 1 failure and 2 success with messages. The caller
// must not hold settingsMutex.
void AwgModuleImpl::setStatus(int64_t compilerStatus, const std::string& text) {
    std::lock_guard lock(settingsMutex);
    statusString_->setString(text);
    compilerStatus_->setInt(compilerStatus);
}

void AwgModuleImpl::setInt(ModuleParamInt& parameter, int64_t value) {
    std::lock_guard lock(settingsMutex);
    parameter.setInt(value);
}

// Turns exceptions into a status and a false result. A refusal's text is shown to the client; for
// the other exceptions the client reads "Compilation failed" and the reason goes to the log. The
// refusal must be caught before std::exception, from which it derives.
bool AwgModuleImpl::compile(SourceType_t type) {
    try {
        return compileChecked(type, takenSettings());
    } catch (const AwgRefusal& refusal) {
        QO_LOG(logging::warning) << "AWG module: " << refusal.what();
        setStatus(1, refusal.what());
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "AWG module: compiler failed: " << getExceptionMessage(error);
        setStatus(1, "Compilation failed");
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "AWG module: compiler failed: " << error.what();
        setStatus(1, "Compilation failed");
    }
    return false;
}

bool AwgModuleImpl::compileChecked(SourceType_t type, const ModuleSettings& settings) {
    if (type == SourceType_t::FILE && settings.sourceFileName.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Sequencer file to compile missing."));
    }
    if (type == SourceType_t::STRING && settings.sourceText.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Sequencer string to compile empty."));
    }
    const std::string folder = checkedModuleFolder(settings);
    std::string elfName = settings.elfFile;
    if (elfName.empty()) {
        elfName = type == SourceType_t::STRING ? "awg_default.elf" : stem(settings.sourceFileName) + ".elf";
        std::lock_guard lock(settingsMutex);
        // The derived name goes back into the parameter because the upload transfers the
        // parameters afresh and rejects an empty ELF name. The file "ramp.seqc" thus compiles to
        // and uploads "ramp.elf".
        elfFile_->setString(elfName);
    }
    requireInside(elfName);
    if (type == SourceType_t::FILE) {
        requireInside(settings.sourceFileName);
    }
    const std::string wavesFolder = joinPath(folder, "waves");
    const std::vector<std::string> waves = waveNames(settings.waveList, wavesFolder);
    const std::string elfPath = fileInsideFolder(joinPath(folder, "elf"), elfName);
    const std::string sourcePath =
        type == SourceType_t::FILE ? fileInsideFolder(joinPath(folder, "src"), settings.sourceFileName) : "";

    // Held until the function returns, so compiles that share this mutex run one after another.
    // settingsMutex is taken inside it; taking the two in the opposite order elsewhere could
    // deadlock.
    const std::lock_guard compileLock(compileMutex());
    AWGCompiler compiler;
    compiler.setBaseAddress(kWaveMemoryBase);
    compiler.setTarget("quillan");
    compiler.setWaveFolder(wavesFolder);
    try {
        // A failure here returns before the statuses are reset below, so elf/status still shows
        // the result of the previous upload.
        compiler.loadWaves(waves);
    } catch (const AWGCompilerException& error) {
        // The messages say which file failed; without them the exception's own text does.
        const std::string messages = compiler.getMessages();
        setStatus(1, messages.empty() ? error.what() : messages);
        return false;
    }
    {
        std::lock_guard lock(settingsMutex);
        // Both results are reset together, so that an earlier upload's success is not read as
        // belonging to the new sequence.
        compilerStatus_->setInt(-1);
        elfStatus_->setInt(-1);
    }
    try {
        if (type == SourceType_t::FILE) {
            const std::string text = "Compiling file " + sourcePath;
            setStatus(-1, text);
            QO_LOG(logging::status) << text;
            compiler.compileFile(sourcePath);
        } else {
            setStatus(-1, "Compiling string");
            QO_LOG(logging::status) << "Compiling string";
            compiler.compileString(settings.sourceText);
        }
        compiler.writeToElf(elfPath);
        // Raised after the file is written, since this is the request that makes chooseNextAction
        // start the upload. If that upload fails, compiler/status keeps the result of the compile.
        setInt(*elfUpload_, 1);
        QO_LOG(logging::status) << "Sequence successfully compiled and written to " << elfPath;
    } catch (const AWGCompilerException& error) {
        const std::string messages = compiler.getMessages();
        setStatus(1, messages.empty() ? error.what() : messages);
        return false;
    }
    const std::string messages = compiler.getMessages();
    if (messages.empty()) {
        setStatus(0, "Compilation successful");
    } else {
        // Messages from a compile that did not throw do not stop the sequence: the function still
        // returns true and the upload goes ahead.
        setStatus(2, messages);
    }
    return true;
}

bool AwgModuleImpl::uploadElf() {
    try {
        uploadChecked(takenSettings());
        return true;
    } catch (const AwgRefusal& refusal) {
        QO_LOG(logging::warning) << "AWG module: elf upload failed. " << refusal.what();
        // Sets the two parameters directly because setStatus would also overwrite compiler/status.
        // The failures below change elf/status alone and leave the text as it was.
        std::lock_guard lock(settingsMutex);
        elfStatus_->setInt(1);
        statusString_->setString(refusal.what());
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "AWG module: elf upload failed. " << error.what();
        setInt(*elfStatus_, 1);
    } catch (const std::exception&) {
        QO_LOG(logging::warning) << "AWG module: elf upload failed.";
        setInt(*elfStatus_, 1);
    }
    return false;
}

void AwgModuleImpl::uploadChecked(const ModuleSettings& settings) {
    if (settings.deviceName.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Device name missing."));
    }
    if (settings.elfFile.empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("ELF file name missing."));
    }
    if (!sessionDevice_->owns(settings.deviceName)) {
        throw AwgRefusal("The device '" + settings.deviceName + "' is not the session's device.");
    }
    requireInside(settings.elfFile);
    const std::string elfPath = fileInsideFolder(joinPath(checkedModuleFolder(settings), "elf"), settings.elfFile);
    // The index names the AWG core: a tab of core n uploads to core n.
    const std::string node = "/" + settings.deviceName + "/awgs/" + std::to_string(settings.index) + "/elf/data";
    std::ifstream file(elfPath, std::ios::binary);
    if (!file) {
        BOOST_THROW_EXCEPTION(QOAPIException("Cannot open ELF file '" + settings.elfFile + "'."));
    }
    QO_LOG(logging::status) << "Uploading ELF file " << elfPath << " to " << settings.deviceName;
    const std::vector<char> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The node is written as 32-bit elements, so the bytes must divide evenly: 4096 bytes make
    // 1024 elements, while 4098 are refused.
    if (image.size() % 4 != 0) {
        BOOST_THROW_EXCEPTION(QOException("File length does not match data type border."));
    }
    const uint16_t crc = crc16CcittFalse(image.data(), image.size());
    ensureConnected();
    // The function reads the module's record of parameter sets, which is why cancel locks
    // settingsMutex before calling it. Sets made before chooseNextAction acknowledged them do not
    // count.
    const auto cancel = std::make_shared<ElfUploadCancelCallback>(settingsMutex, [this] { return parametersSetSinceAcknowledged(); });
    connection.setOwner(cancel);
    connection.vectorWrite(node, image.data(), QO_VECTOR_ELEMENT_TYPE_UINT32, image.size() / 4);
    {
        std::lock_guard lock(settingsMutex);
        // Reached once vectorWrite has returned without throwing. After a failed write the
        // checksum therefore keeps its previous value, while uploadElf sets elf/status to 1.
        elfChecksum_->setInt(crc);
        elfStatus_->setInt(0);
    }
    QO_LOG(logging::status) << "Pattern upload successful with CRC " << crc << ".";
}

}  // namespace impl

// Builds the implementation and hands it to DAQBase; the session device is moved on, so the shared
// pointer is passed through without another copy.
AwgModule::AwgModule(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders,
                     std::shared_ptr<const SessionDevice> sessionDevice)
    : DAQBase(std::make_shared<impl::AwgModuleImpl>(sink, server, folders, std::move(sessionDevice))) {}

}  // namespace kelvor
