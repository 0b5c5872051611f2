#pragma once

#include "model/HTMLObjectSelectOption.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {
struct ConfigRule;
struct PageServices;
}  // namespace kelvor

namespace kelvor::detail {

// The output ranges a range select offers, in volts with their labels, as a configuration rule lists them.
// An option that is no finite number could never be matched or written: it is left out. Row numbers are
// positions in this list, whatever the rule's own option values.
class OutputRangeRows {
public:
    // Takes the rule's ranges; false, with the rows kept, when the rule has none. Logs what it leaves out
    // in the owner's name.
    bool read(const ConfigRule& rule, const std::string& ruleName, const std::string& owner);
    // Reads the rule of the page's configuration; a page without one is logged like a rule without ranges.
    void readPageRule(const PageServices& page, const std::string& ruleName, const std::string& owner);

    // The first row whose range, with a quarter's headroom, covers the range (sign ignored); none past the
    // last row and for a range that is not a number.
    std::optional<std::size_t> rowOf(double range) const;
    // The range the page's choice of a row writes over the instrument's current range: none for a row
    // outside the list (negative ones included), for a current range without a row (the choice cannot be
    // told from an echo then) and for the row the current range is in already.
    std::optional<double> rangeToWrite(int64_t chosenRow, double currentRange) const;
    // One option per row: the row number as value, the row's label.
    SelectOptionList selectOptions() const;
    bool empty() const { return rows_.empty(); }

private:
    std::vector<std::pair<double, std::string>> rows_;
};

}  // namespace kelvor::detail
