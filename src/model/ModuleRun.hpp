#pragma once

#include "model/ModuleParameters.hpp"

#include <string>
#include <vector>

namespace kelvor {

struct qoWaveProperty;

// A measurement module that a figure drives: its thread, its runs, the instrument nodes it reads and its
// saves, beside its parameters and results. The session's module accessors implement it; used under the
// session's lock.
class ModuleRun : public ModuleParameters {
public:
    // The module's thread.
    virtual void start() = 0;
    virtual void stop() = 0;
    // True also before the first start.
    virtual bool stopped() = 0;
    // A run: begins, is asked to end, has ended; its progress from 0 to 1.
    virtual void execute() = 0;
    virtual void finish() = 0;
    virtual bool finished() = 0;
    virtual double progress() = 0;
    // Why a run waits for the data server, which the module lost, or nothing.
    virtual std::string connectionLoss() { return {}; }
    // Instrument nodes the run reads ("*": every node).
    virtual void subscribe(const std::string& path) = 0;
    virtual void unsubscribe(const std::string& path) = 0;
    virtual void save(const std::string& fileName) = 0;
    // Applies each record to the module's history by its id; errors are logged and dropped.
    virtual void setWaveProperties(const std::string& path, const std::vector<qoWaveProperty>& properties) = 0;
};

}  // namespace kelvor
