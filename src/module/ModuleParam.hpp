#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/CallbackOwner.hpp"
#include "node/Node.hpp"

namespace kelvor {

class DAQNodeTree;

// One named, typed value of a measurement module. A change is reported exactly once: by the next read
// that finds the parameter subscribed. The module's settings lock guards the value and the counters;
// the subscribed mark is switched without it. The change callback is bound and called under the same lock.
// Each change and each subscribe also moves the module's shared event count, so that the module can tell
// that none of its parameters changed without looking at each.
class ModuleParamBase {
public:
    // The stored name is "/" + name.
    explicit ModuleParamBase(const std::string& name);
    ModuleParamBase(const ModuleParamBase&) = delete;
    ModuleParamBase& operator=(const ModuleParamBase&) = delete;
    virtual ~ModuleParamBase() = default;

    // Conversions between the kinds never fail.
    virtual void set(int64_t value) = 0;
    virtual void set(double value) = 0;
    // A new one-value node of the parameter's kind.
    virtual qoNodePtr toNode() const = 0;

    // The forms a module thread uses to write a value back: warn when deprecated, then set.
    void setInt(int64_t value);
    void setDouble(double value);

    void subscribe() {
        subscribed_ = true;
        countEvent();
    }
    void unsubscribe() { subscribed_ = false; }
    bool isSubscribed() const { return subscribed_; }
    void markDeprecated() { deprecated_ = true; }
    // Called with the stored name after each change; a double calls it before it stores the new value.
    void setChangeCallback(OwnedCallback callback) { changeCallback_ = std::move(callback); }
    void warnIfDeprecated() const;

    // Changed since the last read that found it subscribed.
    bool changedSinceRead() const { return changedAt_ >= readCount_; }
    // A subscribed parameter puts its node into the tree when it changed, stamped with the read number.
    void writeToTree(DAQNodeTree& tree);

    const std::string& getName() const { return name_; }
    // The count that the parameter's changes and subscribes move; set once, when the module adds it.
    void countEventsIn(std::shared_ptr<std::atomic<uint64_t>> events) { events_ = std::move(events); }

protected:
    void markChanged();

private:
    void countEvent() {
        if (events_) {
            events_->fetch_add(1);
        }
    }

    const std::string name_;
    std::atomic<bool> subscribed_{false};
    bool deprecated_ = false;
    uint64_t changedAt_ = 0;
    uint64_t readCount_ = 0;
    OwnedCallback changeCallback_;
    std::shared_ptr<std::atomic<uint64_t>> events_;
};

class ModuleParamInt : public ModuleParamBase {
public:
    ModuleParamInt(const std::string& name, int64_t value) : ModuleParamBase(name), value_(value) {}

    void set(int64_t value) override;
    // Truncates toward zero; NaN and values outside the 64-bit range give the smallest integer.
    void set(double value) override;
    qoNodePtr toNode() const override;
    int64_t getValue() const { return value_; }

private:
    int64_t value_;
};

class ModuleParamDouble : public ModuleParamBase {
public:
    ModuleParamDouble(const std::string& name, double value) : ModuleParamBase(name), value_(value) {}

    void set(int64_t value) override;
    // Stores the value; a change of at most 1e-12 relative is not reported.
    void set(double value) override;
    qoNodePtr toNode() const override;
    double getValue() const { return value_; }

private:
    double value_;
};

class ModuleParamString : public ModuleParamBase {
public:
    ModuleParamString(const std::string& name, std::string value)
        : ModuleParamBase(name), value_(std::move(value)) {}

    // Numbers as a default-formatted stream writes them (6 significant digits for doubles).
    void set(int64_t value) override;
    void set(double value) override;
    void setString(const std::string& value);
    qoNodePtr toNode() const override;
    std::string getValue() const { return value_; }

private:
    std::string value_;
};

using ModuleParamPtr = std::shared_ptr<ModuleParamBase>;

// A value a module put right on its own, and why: the session shows the reason beside the controls of the
// parameter. The path is the parameter's stored name inside the module, its full path outside.
struct ParameterCorrection {
    std::string path;
    std::string reason;

    bool operator==(const ParameterCorrection&) const = default;
};

}  // namespace kelvor
