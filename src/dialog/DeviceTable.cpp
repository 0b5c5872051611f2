/*
 * Keeps the device table across refreshes, sorts it and moves the selection. merge compares fresh
 * rows with the current ones by serial and state, gives each an id, kept or new, and replaces and
 * sorts the table if something differs. It does not mark a row as selected; it returns the id that
 * a caller can hand to selectRow, which queues copies of the rows it changes. Replacing or sorting
 * the table invalidates row pointers got from selectRow or find.
 */
#include "dialog/DeviceTable.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kelvor {

DeviceTable::MergeResult DeviceTable::merge(std::vector<DeviceRow> fresh, const std::string& selectedDevice,
                                            const DeviceRules& rules) {
    MergeResult result;
    // The size reveals rows that went away; a new or altered row is found below by having no
    // equal.
    result.changed = fresh.size() != rows.size();
    bool firmware = false;
    bool updating = false;
    // Only rows of the same serial can be equal: look them up instead of walking the table per row.
    std::unordered_multimap<std::string_view, const DeviceRow*> bySerial;
    for (const DeviceRow& current : rows) {
        bySerial.emplace(current.serial, &current);
    }
    for (DeviceRow& row : fresh) {
        const DeviceRow* same = nullptr;
        for (auto [at, end] = bySerial.equal_range(row.serial); at != end && same == nullptr; ++at) {
            same = at->second->sameState(row) ? at->second : nullptr;
        }
        if (same != nullptr) {
            // The user's choices on an unchanged row outlive a refresh that replaces the table.
            row.id = same->id;
            row.interface = same->interface;
            row.selectedEntryIndex = same->selectedEntryIndex;
        } else {
            row.id = newDeviceRowId();
            result.changed = true;
        }
        firmware = firmware || row.needsFirmwareUpgrade();
        updating = updating || row.updating;
        if (row.serial == selectedDevice) {
            result.previousSelection = row.id;
        }
    }
    if (result.changed) {
        rows = std::move(fresh);
        sortRows(rules);
        // The flags can wait for a change, because status, availability and updating are all part
        // of sameState.
        needsFirmwareUpgrade = firmware;
        devicesUpdating = updating;
    }
    return result;
}

// Keys are computed once per row: a status text may ask the system for its addresses.
void DeviceTable::sortRows(const DeviceRules& rules) {
    auto keyOf = [&](const DeviceRow& row) -> std::string {
        switch (sort.column) {
            case 0:
                return row.connected ? "1" : "0";
            case 1:
                return row.serial;
            case 2:
                return row.type;
            case 3:
                return row.selectedEntry().host;
            case 4:
                return row.interface;
            case 5:
                return rules.statusText(row);
            default:
                return row.owner;
        }
    };
    std::vector<std::pair<std::string, DeviceRow>> keyed;
    keyed.reserve(rows.size());
    for (DeviceRow& row : rows) {
        // keyOf returns a string of its own, so the key stays valid when the row is moved into the
        // pair.
        keyed.emplace_back(keyOf(row), std::move(row));
    }
    // std::sort is not stable, so rows with equal keys may change places.
    std::sort(keyed.begin(), keyed.end(),
              [&](const auto& a, const auto& b) { return sort.before(a.first, b.first); });
    rows.clear();
    for (auto& entry : keyed) {
        rows.push_back(std::move(entry.second));
    }
}

const DeviceRow* DeviceTable::selectRow(const std::string& id, const DeviceRules& rules) {
    // Unselected copies are queued before the selected one, so choosing the same row again queues
    // it twice, with the selected state last.
    for (DeviceRow& row : rows) {
        if (row.selected) {
            row.selected = false;
            changedRows.push_back(row);
        }
    }
    DeviceRow* requested = nullptr;
    DeviceRow* lastConnected = nullptr;
    DeviceRow* firstUsable = nullptr;
    for (DeviceRow& row : rows) {
        if (!rules.isUsable(row)) {
            continue;
        }
        if (row.id == id && requested == nullptr) {
            requested = &row;
        }
        // Overwritten on each match, unlike the other two: with A and then B connected and an
        // unknown id, B is chosen.
        if (row.connected) {
            lastConnected = &row;
        }
        if (firstUsable == nullptr) {
            firstUsable = &row;
        }
    }
    DeviceRow* chosen = requested != nullptr       ? requested
                        : lastConnected != nullptr ? lastConnected
                                                   : firstUsable;
    if (chosen != nullptr) {
        chosen->selected = true;
        changedRows.push_back(*chosen);
    }
    return chosen;
}

DeviceRow* DeviceTable::find(const std::string& id) {
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const DeviceRow& row) { return row.id == id; });
    return at == rows.end() ? nullptr : &*at;
}

bool DeviceTable::hasUsableRow(const DeviceRules& rules) const {
    return std::any_of(rows.begin(), rows.end(), [&](const DeviceRow& row) { return rules.isUsable(row); });
}

}  // namespace kelvor
