#include "module/DAQBase.hpp"

#include <chrono>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQBaseImpl.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

namespace impl {

namespace {

// A module thread with nothing to do still looks at its stop flag this often.
constexpr std::chrono::milliseconds kIdleWait{200};

qoNodePtr nodeOf(const ModuleValue& value, uint64_t stamp) {
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        return qoNodePtr(new qoData<CoreInteger>(1, CoreInteger{stamp, *integer}));
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{stamp, *number}));
    }
    return qoNodePtr(new qoData<std::string>(1, std::get<std::string>(value)));
}

}  // namespace

DAQBaseImpl::DAQBaseImpl(std::string keyword, ExceptionSink* sink, const ModuleServer& server)
    : QOBaseImpl(std::move(keyword), sink),
      connection(server.host, server.port, static_cast<QOAPIVersion_enum>(server.apiLevel)) {
    declare("finished", int64_t{0});
    declare("error", std::string());
}

void DAQBaseImpl::declare(const std::string& parameter, ModuleValue initial) {
    std::lock_guard lock(mutex_);
    parameters_[parameter] = std::move(initial);
}

std::string DAQBaseImpl::parameterName(const std::string& path) const {
    const std::string prefix = name + "/";
    if (path.rfind(prefix, 0) != 0) {
        BOOST_THROW_EXCEPTION(QOAPIException("Module " + name + " has no parameter '" + path + "'."));
    }
    return path.substr(prefix.size());
}

void DAQBaseImpl::touch() {
    ++changeStamp_;
    parametersChanged_ = true;
}

void DAQBaseImpl::setValue(const std::string& path, ModuleValue newValue) {
    const std::string parameter = parameterName(path);
    std::lock_guard lock(mutex_);
    const auto entry = parameters_.find(parameter);
    if (entry == parameters_.end() || entry->second.index() != newValue.index()) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("Module " + name + " has no parameter '" + path + "' of that type."));
    }
    entry->second = std::move(newValue);
    touch();
}

void DAQBaseImpl::publish(const std::string& parameter, ModuleValue newValue) {
    std::lock_guard lock(mutex_);
    parameters_[parameter] = std::move(newValue);
    touch();
}

ModuleValue DAQBaseImpl::value(const std::string& parameter) const {
    std::lock_guard lock(mutex_);
    const auto entry = parameters_.find(parameter);
    if (entry == parameters_.end()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Module " + name + " has no parameter '" + parameter + "'."));
    }
    return entry->second;
}

std::string DAQBaseImpl::text(const std::string& parameter) const {
    const ModuleValue held = value(parameter);
    const auto* result = std::get_if<std::string>(&held);
    return result != nullptr ? *result : std::string();
}

int64_t DAQBaseImpl::integer(const std::string& parameter) const {
    const ModuleValue held = value(parameter);
    const auto* result = std::get_if<int64_t>(&held);
    return result != nullptr ? *result : 0;
}

void DAQBaseImpl::execute() {
    {
        std::lock_guard lock(mutex_);
        parameters_["finished"] = int64_t{0};
        taskPending_ = true;
        touch();
    }
    work_.notify_one();
}

void DAQBaseImpl::finish() {
    std::lock_guard lock(mutex_);
    taskPending_ = false;
}

bool DAQBaseImpl::finished() const {
    return integer("finished") != 0;
}

double DAQBaseImpl::progress() const {
    return finished() ? 1.0 : 0.0;
}

void DAQBaseImpl::subscribe(const std::string& path) {
    std::lock_guard lock(mutex_);
    subscriptions_.insert(path);
}

void DAQBaseImpl::unsubscribe(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (path == "*") {
        subscriptions_.clear();
    } else {
        subscriptions_.erase(path);
    }
}

void DAQBaseImpl::get(const std::string& path, DAQNodeTree& tree) {
    const std::string below = path == name ? std::string() : parameterName(path);
    std::lock_guard lock(mutex_);
    bool found = false;
    for (const auto& [parameter, held] : parameters_) {
        if (below.empty() || parameter == below || parameter.rfind(below + "/", 0) == 0) {
            tree["/" + parameter] = nodeOf(held, changeStamp_);
            found = true;
        }
    }
    if (!found) {
        BOOST_THROW_EXCEPTION(QOAPIException("Module " + name + " has no parameter '" + path + "'."));
    }
}

void DAQBaseImpl::read(DAQNodeTree& tree) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& [parameter, held] : parameters_) {
            tree["/" + parameter] = nodeOf(held, changeStamp_);
        }
    }
    readResults(tree);
}

void DAQBaseImpl::connectServer() {
    if (connection.connectRequested() && connection.isConnected()) {
        return;
    }
    connection.connect();
}

std::pair<bool, bool> DAQBaseImpl::checkNewData(uint64_t& timeStamp) {
    std::lock_guard lock(mutex_);
    if (changeStamp_ > timeStamp) {
        timeStamp = changeStamp_;
        parametersChanged_ = false;
        return {true, false};
    }
    const bool changed = parametersChanged_;
    parametersChanged_ = false;
    timeStamp = changeStamp_;
    return {changed, false};
}

void DAQBaseImpl::onThreadStart() {
    setThreadPriority(NORMAL);
}

void DAQBaseImpl::stop() {
    QOBaseImpl::stop();
    work_.notify_all();
}

void DAQBaseImpl::runOnce() {
    {
        std::unique_lock lock(mutex_);
        work_.wait_for(lock, kIdleWait, [this] { return taskPending_ || !isRunning(); });
        if (!taskPending_ || !isRunning()) {
            return;
        }
        taskPending_ = false;
    }
    try {
        runTask();
    } catch (const QOException& error) {
        // The task ends either way, so that whoever waits for it is not left waiting.
        QO_LOG(logging::error) << "Module " << name << ": " << getExceptionMessage(error);
        publish("error", error.getMessage());
    }
    publish("finished", int64_t{1});
}

}  // namespace impl

DAQBase::DAQBase(std::shared_ptr<impl::DAQBaseImpl> implementation) : QOBase(std::move(implementation)) {}

impl::DAQBaseImpl& DAQBase::implementation() const {
    return static_cast<impl::DAQBaseImpl&>(*impl);
}

void DAQBase::execute() {
    implementation().execute();
}
bool DAQBase::finished() const {
    return implementation().finished();
}
void DAQBase::finish() {
    implementation().finish();
}
double DAQBase::progress() const {
    return implementation().progress();
}
std::string DAQBase::lastError() const {
    return implementation().text("error");
}
void DAQBase::subscribe(const std::string& path) {
    implementation().subscribe(path);
}
void DAQBase::unsubscribe(const std::string& path) {
    implementation().unsubscribe(path);
}
void DAQBase::set(const std::string& path, double value) {
    implementation().setValue(path, value);
}
void DAQBase::set(const std::string& path, int64_t value) {
    implementation().setValue(path, value);
}
void DAQBase::set(const std::string& path, const std::string& value) {
    implementation().setValue(path, value);
}
void DAQBase::get(const std::string& path, DAQNodeTree& tree) {
    implementation().get(path, tree);
}
void DAQBase::save(const std::string& fileName, const FileFormatProperties& /*format*/) {
    BOOST_THROW_EXCEPTION(
        QOAPIException("Module " + getName() + " has no results to save in " + fileName + "."));
}
void DAQBase::read(DAQNodeTree& tree, bool /*flat*/) {
    implementation().read(tree);
}
std::pair<bool, bool> DAQBase::checkNewData(uint64_t& timeStamp) {
    return implementation().checkNewData(timeStamp);
}
void DAQBase::onThreadStart() {
    implementation().onThreadStart();
}
void DAQBase::runOnce() {
    implementation().runOnce();
}

}  // namespace kelvor
