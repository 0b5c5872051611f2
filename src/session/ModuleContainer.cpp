/*
 * Creates measurement modules by the last segment of their path and keeps their accessors in a
 * registry. createModuleRun() builds an accessor, whose constructor calls back into createModule()
 * for the module itself, and then registers it, which gives it the current log style, file format,
 * delimiter and locale. The setters store a value for accessors registered later and pass it to
 * those already there. Listing the running modules also changes the registry, since it first drops
 * those whose thread has ended.
 */
#include "session/ModuleContainer.hpp"

#include <array>
#include <functional>

#include "base/Logging.hpp"
#include "base/QOBaseImpl.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "module/DAQRecorder.hpp"
#include "module/DAQSweeper.hpp"
#include "module/DAQZoomFFT.hpp"
#include "module/AwgModule.hpp"
#include "module/DeviceSettingsSave.hpp"
#include "module/ImpedanceModule.hpp"
#include "module/PidAdvisor.hpp"
#include "module/PllAdvisor.hpp"
#include "module/SaveEngine.hpp"
#include "session/ModuleAccessorBase.hpp"

namespace kelvor {

namespace {

// One row of the module table. The keyword must equal the whole last segment, case included; the
// log text ends with an opening quote that createModule() closes after the path. The factory gets
// the container because modules differ in the folders and the device they need from it.
struct ModuleKind {
    const char* keyword;
    const char* logText;
    std::function<std::shared_ptr<DAQBase>(ExceptionSink*, const ModuleServer&, const ModuleContainer&)>
        create;
};

// The modules the session itself needs and the measurement modules built so far; the others join this
// table when they exist.
const std::array<ModuleKind, 9>& moduleKinds() {
    // Built once, on the first call, and shared by all containers. The array size has to match the
    // rows: too many do not compile, and too few leave a row with a null keyword, which
    // createModule() would then compare with the segment.
    static const std::array<ModuleKind, 9> kinds{{
        {"deviceSettings", "Created a new module DeviceSettings with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             // The only kind that gets the settings folder in place of the data and session
             // folders.
             return std::make_shared<DeviceSettingsSave>(sink, server, container.settingsFolder());
         }},
        {"saveEngine", "Created a new module SaveEngine with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<SaveEngine>(sink, server, container.moduleFolders());
         }},
        {"sweep", "Created a new module DAQSweeper with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<DAQSweeper>(sink, server, container.moduleFolders());
         }},
        {"trigger", "Created a new module DAQRecorder with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<DAQRecorder>(sink, server, container.moduleFolders());
         }},
        {"zoomFFT", "Created a new module DAQZoomFFT with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<DAQZoomFFT>(sink, server, container.moduleFolders());
         }},
        {"impedanceModule", "Created a new module ImpedanceModule with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<ImpedanceModule>(sink, server, container.moduleFolders());
         }},
        {"pllAdvisor", "Created a new module PllAdvisor with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<PllAdvisor>(sink, server, container.moduleFolders());
         }},
        {"awgModule", "Created a new module AwgModule with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<AwgModule>(sink, server, container.moduleFolders(), container.sessionDevice());
         }},
        {"pidAdvisor", "Created a new module pidAdvisor with module path '",
         [](ExceptionSink* sink, const ModuleServer& server, const ModuleContainer& container) {
             return std::make_shared<PidAdvisor>(sink, server, container.moduleFolders());
         }},
    }};
    return kinds;
}

}  // namespace

// The sink, connection and session component are held as plain pointers and not owned, so they
// must outlive their use here. The component may be null, which skips the steps that involve it;
// the connection may not, because createModule() dereferences it.
ModuleContainer::ModuleContainer(ExceptionSink* sink, DAQConnection* connection,
                                 impl::QOBaseImpl* sessionComponent, std::string dataFolder,
                                 std::string sessionFolderName, std::string settingsFolder)
    : sink_(sink),
      connection_(connection),
      sessionComponent_(sessionComponent),
      dataFolder_(std::move(dataFolder)),
      sessionFolderName_(std::move(sessionFolderName)),
      settingsFolder_(std::move(settingsFolder)) {}

std::shared_ptr<DAQBase> ModuleContainer::createModule(const std::string& path, uint64_t& namePos) {
    // The keyword is the last segment: a tab or figure name that merely contains one is not a module.
    const std::size_t slash = path.rfind('/');
    // For "/module/0/sweep" the last slash is at 9, so the keyword starts at 10; a path without a
    // slash is a keyword from 0 on. A trailing slash gives an empty segment, which matches no row.
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string lastSegment = path.substr(start);
    for (const ModuleKind& kind : moduleKinds()) {
        if (lastSegment != kind.keyword) {
            continue;
        }
        QO_LOG(logging::debug) << kind.logText << path << "'.";
        // Asked anew for each module, so a module gets the target that the connection has at its
        // creation.
        const DAQConnection::Target target = connection_->target();
        const ModuleServer server{target.host, target.port, static_cast<int32_t>(target.apiLevel),
                                  connection_->commandLogFile()};
        std::shared_ptr<DAQBase> module = kind.create(sink_, server, *this);
        // Written only once the factory has succeeded; when this method throws earlier, the
        // caller's value is untouched.
        namePos = start;
        if (sessionComponent_ != nullptr) {
            sessionComponent_->addChild(module);
        }
        return module;
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal module path '" + path + "'.", 0x8000));
}

// The duplicate check comes first, so a rejected accessor keeps its own settings too.
void ModuleContainer::registerModule(const std::shared_ptr<ModuleAccessorBase>& accessor) {
    const std::string path = accessor->getModulePath();
    if (registry_.count(path) != 0) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("Module with module path " + path + " is already registered.", 0x8000));
    }
    // The settings go in before the accessor is stored. A log style that it refuses throws here,
    // and nothing is registered.
    accessor->setLogStyle(logStyle_);
    accessor->setFileFormat(fileFormat_);
    accessor->setCsvDelimiter(csvDelimiter_);
    accessor->setLocale(locale_);
    registry_.emplace(path, accessor);
}

void ModuleContainer::removeStopped() {
    // Once the session stops, every module is stopped: they stay registered, so that a tab that loads after
    // its page closed still finds its module instead of reporting it missing.
    if (sessionComponent_ != nullptr && !sessionComponent_->isRunning()) {
        return;
    }
    // Takes the next position from erase(), since the erased iterator is no longer valid. A module
    // not yet started counts as ended too. threadEnded() can rethrow a failure from the sink; the
    // loop then stops there, with the entries dropped so far gone.
    for (auto entry = registry_.begin(); entry != registry_.end();) {
        entry = entry->second->threadEnded() ? registry_.erase(entry) : std::next(entry);
    }
}

// When the path is already taken, registerModule() throws and the new accessor is destroyed, which
// stops its module; the accessor registered before stays in place.
std::shared_ptr<ModuleRun> ModuleContainer::createModuleRun(const std::string& modulePath) {
    auto accessor = std::make_shared<ModuleAccessorBase>(*this, sink_, *connection_, modulePath);
    registerModule(accessor);
    return accessor;
}

// Gives up only the container's share: the module is stopped by the accessor's destructor, once
// the last holder lets go. An unknown path does nothing.
void ModuleContainer::releaseModuleRun(const std::string& modulePath) {
    registry_.erase(modulePath);
}

std::shared_ptr<ModuleAccessorBase> ModuleContainer::find(const std::string& path) const {
    const auto entry = registry_.find(path);
    return entry == registry_.end() ? nullptr : entry->second;
}

// The same lookup for callers that know only the ModuleDirectory interface; null stays null.
std::shared_ptr<ModuleParameters> ModuleContainer::findModule(const std::string& modulePath) const {
    return find(modulePath);
}

// The list shares ownership, so its accessors stay alive even if a later pass drops them from the
// registry.
std::vector<std::shared_ptr<ModuleParameters>> ModuleContainer::runningModules() {
    removeStopped();
    std::vector<std::shared_ptr<ModuleParameters>> running;
    running.reserve(registry_.size());
    for (const auto& [path, accessor] : registry_) {
        running.push_back(accessor);
    }
    return running;
}

// Stored as well as passed on, because each accessor's command log was also given a function that
// reads logStyle() from here.
void ModuleContainer::setLogStyle(int32_t style) {
    logStyle_ = style;
    for (const auto& [path, accessor] : registry_) {
        accessor->setLogStyle(style);
    }
}

// Takes effect at an accessor's next save(), which is when it hands its file properties to the
// module.
void ModuleContainer::setFileFormat(int32_t format) {
    fileFormat_ = format;
    for (const auto& [path, accessor] : registry_) {
        accessor->setFileFormat(format);
    }
}

// Until the first call, accessors are registered with ";".
void ModuleContainer::setCsvDelimiter(const std::string& delimiter) {
    csvDelimiter_ = delimiter;
    for (const auto& [path, accessor] : registry_) {
        accessor->setCsvDelimiter(delimiter);
    }
}

// Travels with the format and the delimiter in the file properties that save() passes on.
void ModuleContainer::setLocale(const std::string& locale) {
    locale_ = locale;
    for (const auto& [path, accessor] : registry_) {
        accessor->setLocale(locale);
    }
}

}  // namespace kelvor
