#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "base/QOBaseImpl.hpp"
#include "daq/DAQConnection.hpp"
#include "module/DAQBase.hpp"

namespace kelvor::impl {

using ModuleValue = std::variant<int64_t, double, std::string>;

// The state of a module: its parameters under one lock, and the task its thread runs after `execute`.
class DAQBaseImpl : public QOBaseImpl {
public:
    DAQBaseImpl(std::string keyword, ExceptionSink* sink, const ModuleServer& server);

    void execute();
    void finish();
    bool finished() const;
    double progress() const;
    void subscribe(const std::string& path);
    void unsubscribe(const std::string& path);
    void setValue(const std::string& path, ModuleValue value);
    void get(const std::string& path, DAQNodeTree& tree);
    void read(DAQNodeTree& tree);
    std::pair<bool, bool> checkNewData(uint64_t& timeStamp);

    void onThreadStart() override;
    void runOnce() override;
    void stop() override;

    // Connects the module's own connection unless it is connected.
    void connectServer();

    // The parameter's current value; QOAPIException for an unknown one.
    ModuleValue value(const std::string& name) const;
    std::string text(const std::string& name) const;
    int64_t integer(const std::string& name) const;

protected:
    // Parameters are declared with their first value before the thread starts.
    void declare(const std::string& name, ModuleValue initial);
    // The module's work after `execute`, on the module thread, without the lock held.
    virtual void runTask() {}
    // Adds the module's results to a read; the parameters are already in.
    virtual void readResults(DAQNodeTree& /*tree*/) {}
    // Stores a value from the module thread.
    void publish(const std::string& name, ModuleValue value);

    DAQConnection connection;

private:
    // The parameter name of a module path ("deviceSettings/command" gives "command").
    std::string parameterName(const std::string& path) const;
    void touch();

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::map<std::string, ModuleValue> parameters_;
    std::set<std::string> subscriptions_;
    bool taskPending_ = false;
    bool parametersChanged_ = false;
    uint64_t changeStamp_ = 1;
};

}  // namespace kelvor::impl
