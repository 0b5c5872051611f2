#pragma once

#include "ui/HandlerValueKinds.hpp"
#include "ui/SubscriptionHandlerBase.hpp"

#include <cstdint>
#include <mutex>
#include <string>

namespace kelvor {

// "/local/" paths: the value lives in the handler. A new handler starts marked, so its first update
// tells the subscribers even when nobody wrote it.
class SubscriptionHandlerLocalBase : public SubscriptionHandlerBase {
public:
    using SubscriptionHandlerBase::SubscriptionHandlerBase;

    void update(DAQNodeTree& tree, const std::string& notifyPath) override;
    void markSeen() override { seenCounter = updateCounter; }

protected:
    // The counter advances before the subscribers run, so a write made by a callback is told next pass.
    bool takeNotification();

    uint64_t seenCounter = 0;
    uint64_t updateCounter = 0;
};

namespace detail {

template <class Value>
class LocalValueFamily : public SubscriptionHandlerLocalBase {
public:
    using SubscriptionHandlerLocalBase::SubscriptionHandlerLocalBase;

    // Compared with ==, so a NaN always counts as changed.
    bool hasChanged() override {
        if (value == initialValue) {
            return false;
        }
        value = initialValue;
        return true;
    }

protected:
    // An initial write sets the value only once; every write notifies.
    void writeOwn(const Value& newValue, bool initial) {
        if (!initial) {
            value = newValue;
        } else if (!initialised) {
            value = newValue;
            initialValue = newValue;
            initialised = true;
        }
        markSeen();
    }

    Value value{};
    Value initialValue{};
};

}  // namespace detail

class SubscriptionHandlerLocalDouble final
    : public detail::DoubleValueKind<detail::LocalValueFamily<double>> {
public:
    using DoubleValueKind::DoubleValueKind;
    // An integer is stored as a plain write, whatever the initial flag.
    void setInt(int64_t newValue, bool /*initial*/) override {
        writeOwn(static_cast<double>(newValue), false);
    }
};

class SubscriptionHandlerLocalInt final : public detail::IntValueKind<detail::LocalValueFamily<int64_t>> {
public:
    using IntValueKind::IntValueKind;
};

class SubscriptionHandlerLocalString final
    : public detail::StringValueKind<detail::LocalValueFamily<std::string>> {
public:
    using StringValueKind::StringValueKind;
};

// Marked from any thread by LocalParameterThreadSync::notify; the counters are guarded by the handler's
// own mutex. It holds no value.
class SubscriptionHandlerLocalThreadSync final : public SubscriptionHandlerBase {
public:
    using SubscriptionHandlerBase::SubscriptionHandlerBase;

    std::string getString() override { return {}; }
    double getDouble() override { return 0.0; }
    int64_t getInt() override { return 0; }
    void setInt(int64_t /*value*/, bool /*initial*/) override { markSeen(); }
    void setDouble(double /*value*/, bool /*initial*/) override { markSeen(); }
    void setString(const std::string& /*value*/, bool /*initial*/) override { markSeen(); }
    void update(DAQNodeTree& tree, const std::string& notifyPath) override;
    void markSeen() override;
    // markSeen that tells whether the handler was unmarked before.
    bool markIfUnmarked();

private:
    std::mutex mutex;
    uint64_t seenCounter = 0;
    uint64_t updateCounter = 1;
};

}  // namespace kelvor
