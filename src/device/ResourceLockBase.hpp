#pragma once

#include "device/UsageBoard.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {
class Device;
}

namespace kelvor::detail {

// One resource a lock may hold: its index and whether this lock has marked it.
struct UsageSlot {
    int64_t index = 0;
    bool inUse = false;
};

// The lock kinds and their bits in a usage value.
inline constexpr uint64_t kModulationLockBit = 1;
inline constexpr uint64_t kPllLockBit = 2;
inline constexpr uint64_t kPidLockBit = 4;
inline constexpr uint64_t kExtRefLockBit = 8;
inline constexpr uint64_t kImpedanceLockBit = 16;

// A session-side watcher of one unit of the instrument that marks the resources the unit takes over with
// its kind's bit. It watches its nodes through local parameters that it binds in init (after it is owned by
// a shared pointer) and marks through the board it shares with the other locks of the device page. It
// drops its marks when destroyed. Session thread only.
class ResourceLockBase : public SubscriberBase {
public:
    // The device is the session's, which outlives the lock.
    ResourceLockBase(const PageServices& pageServices, const Device& instrumentDevice,
                     std::shared_ptr<UsageBoard> usageBoard, uint64_t bit, uint64_t unit);
    ~ResourceLockBase() override;

    void handleChange(const std::string& /*path*/) override {}

    uint64_t getLockBit() const { return lockBit; }
    uint64_t getUnitIndex() const { return unitIndex; }

    // Mark (true) or release (false) a resource. An index out of the device's bounds marks nothing and
    // leaves the slot as it was; releasing a slot that is not in use writes nothing.
    void markOscUsage(UsageSlot& slot, bool state);
    void markDemodUsage(UsageSlot& slot, bool state);
    void markAuxOutUsage(UsageSlot& slot, bool state);
    void markSigInUsage(UsageSlot& slot, bool state);
    void markCurrInUsage(UsageSlot& slot, bool state);
    void markSigOutUsage(UsageSlot& slot, bool state);
    // The amplitude of demodulator slot.index on each signal output whose bit is in outputMask (bit 0 is
    // signal output 1); the other outputs lose the mark.
    void markAmplitudeUsage(UsageSlot& slot, bool state, uint64_t outputMask);

protected:
    const Device& device() const { return device_; }
    // The node path of the template for this lock's unit ("$device$", "$index$" and extra placeholders).
    std::string nodePath(const std::string& pathTemplate) const;
    // Binds a parameter to the node of the template with a member of the kind as callback.
    template <class Kind, class Parameter>
    void bindNode(const std::shared_ptr<Parameter>& parameter, const std::string& pathTemplate,
                  void (Kind::*member)(const std::string&)) {
        addLocalParameter(parameter, nodePath(pathTemplate), member);
    }

    const Device& device_;
    const uint64_t lockBit;
    const uint64_t unitIndex;
    ReplaceParamMap placeholders;

private:
    void markSingle(const std::string& pathTemplate, std::size_t bound, UsageSlot& slot, bool state);

    std::shared_ptr<UsageBoard> board;
};

}  // namespace kelvor::detail
