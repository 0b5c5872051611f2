/*
 * Turns the options of a configuration rule into numbered rows of range and label, and translates
 * between these rows and the instrument's range. The rows are read first; then rowOf finds the row
 * for a range, rangeToWrite turns a picked row back into a range, and selectOptions lists the rows
 * for the page. The row number is the position in rows_ throughout, so a number taken before the
 * rows are read again may mean another range afterwards.
 */
#include "device/OutputRangeRows.hpp"

#include "base/Logging.hpp"
#include "model/ConfigRule.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"

#include <charconv>
#include <cmath>

namespace kelvor::detail {
namespace {

// The whole text must be a number: "1.5" passes, while "1.5 V", " 1.5", "inf" and an empty text
// give none. from_chars ignores the locale, so the decimal sign is a dot everywhere.
std::optional<double> finiteNumber(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool OutputRangeRows::read(const ConfigRule& rule, const std::string& ruleName, const std::string& owner) {
    if (rule.element.empty()) {
        QO_LOG(logging::error) << owner << " no select options found by the rule " << ruleName;
        return false;
    }
    // Cleared only after the check above, which keeps the old rows. If no option is a number, the
    // list ends up empty and the result is still true.
    rows_.clear();
    for (const auto& option : rule.options) {
        if (const std::optional<double> value = finiteNumber(option.value)) {
            rows_.emplace_back(*value, option.label);
        } else {
            QO_LOG(logging::error) << owner << " range '" << option.value << "' of the rule " << ruleName
                                   << " is no number.";
        }
    }
    return true;
}

void OutputRangeRows::readPageRule(const PageServices& page, const std::string& ruleName,
                                   const std::string& owner) {
    if (page.rules.uiConfig) {
        read(page.rules.uiConfig->getRule(ruleName), ruleName, owner);
    } else {
        QO_LOG(logging::error) << owner << " no select options found by the rule " << ruleName;
    }
}

std::optional<std::size_t> OutputRangeRows::rowOf(double range) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // With rows 0.1 and 1, a range of 0.12 lies within 0.125 and gets row 0, while 0.13 gets
        // row 1. Since the first match wins, the rule must list its ranges in ascending order. NaN
        // compares false with each row.
        if (std::abs(rows_[row].first) * 1.25 > std::abs(range)) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<double> OutputRangeRows::rangeToWrite(int64_t chosenRow, double currentRange) const {
    if (chosenRow < 0 || static_cast<uint64_t>(chosenRow) >= rows_.size()) {
        return std::nullopt;
    }
    const auto chosen = static_cast<std::size_t>(chosenRow);
    // The current range is reduced to its row before the comparison, so a small deviation from the
    // listed value does not count as a change.
    const std::optional<std::size_t> current = rowOf(currentRange);
    if (!current || *current == chosen) {
        return std::nullopt;
    }
    return rows_[chosen].first;
}

SelectOptionList OutputRangeRows::selectOptions() const {
    SelectOptionList options;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        options.push_back(std::make_shared<HTMLObjectSelectOption>(std::to_string(row), rows_[row].second, false,
                                                                   false));
    }
    return options;
}

}  // namespace kelvor::detail
