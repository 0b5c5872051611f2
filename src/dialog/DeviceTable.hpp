#pragma once

#include "dialog/DeviceRules.hpp"
#include "dialog/TableSort.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The device table of a session dialog: rows in display order, the copies of rows to send again, the
// sort, and the counter of row ids.
class DeviceTable {
public:
    explicit DeviceTable(std::string dialogId) : idPrefix(std::move(dialogId) + "dr_") {}

    struct MergeResult {
        bool changed = false;
        // The id of the row of the selected device, when the new list still has it.
        std::string previousSelection;
    };

    // Rows equal in every compared field keep their ids and the chosen interface and server; when anything
    // changed the new list replaces the table, sorted. An unchanged refresh leaves the table exactly as it
    // was.
    MergeResult merge(std::vector<DeviceRow> fresh, const std::string& selectedDevice,
                      const DeviceRules& rules);
    void sortRows(const DeviceRules& rules);
    // Unselects every row and selects the requested row when usable, else the last usable connected row,
    // else the first usable row; every row touched is queued for sending. Null when no row is usable.
    const DeviceRow* selectRow(const std::string& id, const DeviceRules& rules);
    DeviceRow* find(const std::string& id);
    bool hasUsableRow(const DeviceRules& rules) const;
    std::string newDeviceRowId() { return idPrefix + std::to_string(counter++); }

    std::vector<DeviceRow> rows;
    std::vector<DeviceRow> changedRows;
    TableSort sort{5, "descending"};
    bool needsFirmwareUpgrade = false;
    bool devicesUpdating = false;

private:
    std::string idPrefix;
    std::uint64_t counter = 0;
};

}  // namespace kelvor
