#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/QOBase.hpp"
#include "module/FileFormatProperties.hpp"
#include "module/ModuleParam.hpp"

namespace kelvor {

class DAQNodeTree;
struct qoWaveProperty;

namespace impl {
class DAQBaseImpl;
}

// The handle through which a session works with a measurement module. Every call runs in the caller's
// thread and forwards to the implementation, which stays alive for the length of the call; errors of the
// implementation pass through unchanged. Parameters are addressed below the module's name
// ("saveEngine/fileformat").
class DAQBase : public QOBase {
public:
    void execute();
    void trigger();
    bool finished() const;
    void finish();
    double progress() const;
    // Why the module waits for the data server, which it lost, or nothing.
    std::string connectionLoss() const;
    void subscribe(const std::string& path);
    void unsubscribe(const std::string& path);
    // (new data, results reset); advances the caller's time stamp.
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp);
    void set(const std::string& path, double value);
    void set(const std::string& path, int64_t value);
    void set(const std::string& path, const std::string& value);
    // The parameter (or, with "*", every matching one) by its name below the module ("/fileformat").
    void get(const std::string& path, DAQNodeTree& tree);
    void setWaveProperties(DAQNodeTree& tree, const std::string& path,
                           const std::vector<qoWaveProperty>& properties);
    void save(const std::string& name, const FileFormatProperties& properties);
    // The module's results, then the subscribed parameters that changed since the last read.
    void read(DAQNodeTree& tree, bool flat);
    // The values the module corrected since the last call, each with its reason, by parameter name.
    std::vector<ParameterCorrection> takeCorrections();
    // How often the module thread has waited for work while idle (it turns only when asked something).
    uint64_t idleTurns() const;

    void onThreadStart() override;
    void runOnce() override;

protected:
    explicit DAQBase(std::shared_ptr<impl::DAQBaseImpl> implementation);
    // Shares the implementation for the length of a call.
    std::shared_ptr<impl::DAQBaseImpl> getImpl() const;
};

}  // namespace kelvor
