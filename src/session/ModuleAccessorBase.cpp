/*
 * Forwards the page's calls to one measurement module. Calls such as save() and subscribe() keep
 * one order: rethrow a failure pending in the sink, call the module, then write the log line, so a
 * call that throws leaves no line. read() has the module fill results_ and compares chunk
 * timestamps with pathTimes_ to name the paths that changed. execute() and start() clear
 * finalReadDone_, which lets read() fetch the results once more after the module has finished.
 */
#include "session/ModuleAccessorBase.hpp"

#include "base/ExceptionSink.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "daq/CommandLogCodes.hpp"
#include "module/DAQBase.hpp"
#include "node/Node.hpp"
#include "session/ModuleContainer.hpp"

namespace kelvor {

// Members are initialised in the order of their declaration: createModule() writes namePos_, which
// must already have its default by then, and reads modulePath before it is moved into modulePath_.
// For "/module/0/sweep" namePos_ becomes 10. The command log keeps a reference to the container
// through the lambda, so the container must outlive it.
ModuleAccessorBase::ModuleAccessorBase(ModuleContainer& modules, ExceptionSink* sink,
                                       DAQConnection& connection, std::string modulePath)
    : module_(modules.createModule(modulePath, namePos_)),
      sink_(sink),
      modulePath_(std::move(modulePath)),
      commandLog_(connection, module_log::allCodes, module_->getName(),
                  [&modules] { return static_cast<uint32_t>(modules.logStyle()); }) {}

// Calls the module directly instead of stop(), whose sink check could throw; an exception that
// leaves a destructor ends the program.
ModuleAccessorBase::~ModuleAccessorBase() {
    module_->stop();
    QO_LOG(logging::debug) << "Called deconstructor of ModuleAccessorBase";
    QO_LOG(logging::debug) << "References to the module: " << module_.use_count();
}

// Raises a failure of the module's thread on the caller's thread, at the next call that comes
// through here.
void ModuleAccessorBase::checkSink() {
    if (sink_ != nullptr) {
        sink_->rethrowPending();
    }
}

// Cuts by position without comparing the prefix, so the path must belong to this module; substr()
// throws std::out_of_range for one shorter than namePos_.
std::string ModuleAccessorBase::moduleParameterPath(const std::string& fullPath) const {
    return fullPath.substr(namePos_);
}

void ModuleAccessorBase::execute() {
    finalReadDone_ = false;
    module_->execute();
    commandLog_.log(module_log::execute);
}

void ModuleAccessorBase::finish() {
    checkSink();
    module_->finish();
    commandLog_.log(module_log::finish);
}

bool ModuleAccessorBase::finished() {
    checkSink();
    const bool result = module_->finished();
    commandLog_.log(module_log::finished);
    return result;
}

double ModuleAccessorBase::progress() {
    checkSink();
    const double result = module_->progress();
    commandLog_.log(module_log::progress);
    return result;
}

// Leaves the sink alone, so the question can be answered while a failure is still pending there.
std::string ModuleAccessorBase::connectionLoss() {
    return module_->connectionLoss();
}

void ModuleAccessorBase::save(const std::string& fileName) {
    checkSink();
    module_->save(fileName, fileFormat_);
    commandLog_.log(module_log::save, fileName);
}

// Common body of the three set() overloads; nullopt means that the module took the value. The sink
// check stays outside the try block, so that an earlier failure of the thread is not reported as a
// refusal of this write. Exceptions other than QOAPIException pass through to the caller.
template <typename Value>
std::optional<std::string> ModuleAccessorBase::setValue(const std::string& path, const Value& value) {
    checkSink();
    const std::string parameter = moduleParameterPath(path);
    try {
        module_->set(parameter, value);
        commandLog_.log(module_log::set, parameter, value);
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning) << "Ignored error during set on module with path " << path << ": " << error.what();
        return refusedModuleWriteMessage(parameter, error.getMessage());
    }
    return std::nullopt;
}

std::optional<std::string> ModuleAccessorBase::set(const std::string& path, const std::string& value) {
    return setValue(path, value);
}
std::optional<std::string> ModuleAccessorBase::set(const std::string& path, double value) {
    return setValue(path, value);
}
std::optional<std::string> ModuleAccessorBase::set(const std::string& path, int64_t value) {
    return setValue(path, value);
}

void ModuleAccessorBase::setWaveProperties(const std::string& path,
                                           const std::vector<qoWaveProperty>& properties) {
    checkSink();
    try {
        // No script line: a script has no form for them, and a text in their place would set the wrong value.
        module_->setWaveProperties(results_, moduleParameterPath(path), properties);
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Ignored error during set on module with path " << path;
    }
}

// A refusal shows up only as a warning in the log; the caller gets no sign of it.
void ModuleAccessorBase::get(const std::string& path, DAQNodeTree& tree) {
    checkSink();
    const std::string parameter = moduleParameterPath(path);
    try {
        module_->get(parameter, tree);
        commandLog_.log(module_log::get, parameter);
    } catch (const QOAPIException&) {
        QO_LOG(logging::warning) << "Ignored error during get on module with path " << path;
    }
}

// Hands the path on whole, unlike set() and get(), which cut it at namePos_.
void ModuleAccessorBase::subscribe(const std::string& path) {
    checkSink();
    module_->subscribe(path);
    commandLog_.log(module_log::subscribe, path);
}

void ModuleAccessorBase::unsubscribe(const std::string& path) {
    checkSink();
    module_->unsubscribe(path);
    commandLog_.log(module_log::unsubscribe, path);
}

void ModuleAccessorBase::read(std::vector<std::string>& changedPaths) {
    checkSink();
    const auto [newData, forced] = module_->checkNewData(lastDataTime_);
    if (newData) {
        // The module's thread may have left a failure since the first check.
        checkSink();
        module_->read(results_, true);
        for (const auto& [path, node] : results_) {
            const std::string full = modulePath_ + path;
            if (node && !node->empty()) {
                const uint64_t stamp = node->getLastChunkTimestamp();
                const auto known = pathTimes_.find(path);
                // With a known time of 500, a chunk stamped 500 is skipped and one stamped 700 is
                // reported and remembered; a forced read reports both.
                if (known == pathTimes_.end() || known->second < stamp || forced) {
                    changedPaths.push_back(full);
                    pathTimes_[path] = stamp;
                }
            } else if (forced) {
                // Without a chunk there is no timestamp to compare, so only a forced read names
                // the node.
                changedPaths.push_back(full);
                if (const auto known = pathTimes_.find(path); known != pathTimes_.end()) {
                    known->second = lastDataTime_;
                }
            }
        }
        // New data postpones the final read to a later call that finds none.
        return;
    }
    if (finalReadDone_ || !module_->finished()) {
        return;
    }
    // Set before the read, so a read that throws is not repeated on the next call.
    finalReadDone_ = true;
    module_->read(results_, true);
    QO_LOG(logging::debug) << "Executing read on module as recording is finished ...";
    // The final read names every result node, whatever its timestamp and even when it is empty.
    for (const auto& entry : results_) {
        changedPaths.push_back(modulePath_ + entry.first);
    }
}

// The module reports paths relative to its own; the prefix turns them into full paths like those
// from read().
std::vector<ParameterCorrection> ModuleAccessorBase::takeCorrections() {
    std::vector<ParameterCorrection> corrections = module_->takeCorrections();
    for (ParameterCorrection& correction : corrections) {
        correction.path = modulePath_ + correction.path;
    }
    return corrections;
}

void ModuleAccessorBase::start() {
    finalReadDone_ = false;
    checkSink();
    module_->start();
}

void ModuleAccessorBase::stop() {
    checkSink();
    module_->stop();
}

bool ModuleAccessorBase::stopped() {
    const bool result = threadEnded();
    commandLog_.log(module_log::stopped);
    return result;
}

bool ModuleAccessorBase::threadEnded() {
    checkSink();
    return module_->isFinished();
}

// Undoes the prefixing of read(): with the module path "/module/0/sweep", "/module/0/sweep/x"
// becomes "/x". A path that does not contain the module path comes back unchanged.
std::string ModuleAccessorBase::removeModulePath(const std::string& path) const {
    std::string result = path;
    if (const std::size_t at = result.find(modulePath_); at != std::string::npos) {
        result.erase(at, modulePath_.size());
    }
    return result;
}

// A negative style wraps to a large unsigned number, -1 to 4294967295, and so falls outside 0 to 2
// as well.
void ModuleAccessorBase::setLogStyle(int32_t style) {
    commandLog_.updateStyle(static_cast<uint32_t>(style));
}

}  // namespace kelvor
