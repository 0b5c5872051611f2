/*
 * Turns typed sets into change marks, and marked parameters into tree nodes. A set that differs
 * from the stored value goes through markChanged(), which notes the current read number, moves the
 * shared event count and calls the change callback; writeToTree() later compares that number with
 * the read count to decide whether a node is due. Since both numbers start at 0, the first
 * subscribed read reports the initial value as well.
 */
#include "module/ModuleParam.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

namespace {

template <typename Number>
std::string streamed(Number value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

bool doublesDiffer(double before, double after) {
    if (std::isnan(before) || std::isnan(after)) {
        return std::isnan(before) != std::isnan(after);
    }
    if (std::isinf(before) || std::isinf(after)) {
        return std::isinf(before) != std::isinf(after);
    }
    // The bound is relative to the new value: 1000 to 1000 + 1e-10 is no change, since 1e-10 is
    // below 1e-9. With a new value of 0 the bound is 0, so a step from 1e-20 to 0 counts.
    return std::fabs(before - after) > 1e-12 * std::fabs(after);
}

}  // namespace

ModuleParamBase::ModuleParamBase(const std::string& name) : name_("/" + name) {}

void ModuleParamBase::setInt(int64_t value) {
    warnIfDeprecated();
    set(value);
}

void ModuleParamBase::setDouble(double value) {
    warnIfDeprecated();
    set(value);
}

void ModuleParamBase::warnIfDeprecated() const {
    if (deprecated_) {
        QO_LOG(logging::warning) << "Module parameter " << name_ << " is deprecated. "
                                 << "See the Velmar Programming Manual for more information.";
    }
}

void ModuleParamBase::markChanged() {
    changedAt_ = readCount_;
    countEvent();
    changeCallback_.call(name_);
}

void ModuleParamBase::writeToTree(DAQNodeTree& tree) {
    // An unsubscribed parameter leaves the read count alone, so its change stays pending until a
    // read after the next subscribe.
    if (!subscribed_) {
        return;
    }
    if (changedSinceRead()) {
        qoNodePtr node = toNode();
        node->setLastTimestamp(readCount_ + 1);
        tree[name_] = node;
    }
    ++readCount_;
}

void ModuleParamInt::set(int64_t value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    markChanged();
}

void ModuleParamInt::set(double value) {
    // 2^63 is exactly representable; every double below it in magnitude truncates into range.
    constexpr double kLimit = 9223372036854775808.0;
    // The cast is undefined outside the range, so the test comes first; -2^63 fits, 2^63 is one
    // too large.
    const bool representable = !std::isnan(value) && value >= -kLimit && value < kLimit;
    set(representable ? static_cast<int64_t>(value) : std::numeric_limits<int64_t>::min());
}

qoNodePtr ModuleParamInt::toNode() const {
    return qoNodePtr(new qoData<CoreInteger>(0, CoreInteger{0, value_}));
}

void ModuleParamDouble::set(int64_t value) {
    set(static_cast<double>(value));
}

void ModuleParamDouble::set(double value) {
    if (doublesDiffer(value_, value)) {
        markChanged();
    }
    value_ = value;
}

qoNodePtr ModuleParamDouble::toNode() const {
    return qoNodePtr(new qoData<CoreDouble>(0, CoreDouble{0, value_}));
}

void ModuleParamString::set(int64_t value) {
    setString(streamed(value));
}

void ModuleParamString::set(double value) {
    setString(streamed(value));
}

void ModuleParamString::setString(const std::string& value) {
    warnIfDeprecated();
    if (value == value_) {
        return;
    }
    value_ = value;
    markChanged();
}

qoNodePtr ModuleParamString::toNode() const {
    return qoNodePtr(new qoData<std::string>(0, value_));
}

}  // namespace kelvor
