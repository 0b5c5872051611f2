/*
 * Chooses the visible columns from the root's width. updateDynamicLayout subtracts the frame's
 * share once and tests each column group against that same available width, so the groups do not
 * influence each other. The device's family and options change the widths at which columns
 * disappear.
 */
#include "session/DynamicColumnLayout.hpp"

#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"

#include <array>

namespace kelvor {
namespace {

int64_t shown(bool fits) {
    return fits ? 1 : 0;
}

// The lock-in columns, hidden one after the other as the width shrinks.
void lockInColumns(HTMLPathSubscription& toggles, int32_t available, bool multiDemod) {
    const int32_t full = multiDemod ? 1713 : 1526;
    const int32_t demodColumns = multiDemod ? 197 : 0;
    const std::array<int32_t, 4> thresholds = {full - 133, full - 208, full - demodColumns - 184,
                                               full - demodColumns - 381};
    // How many columns are hidden, counted from the trigger column on.
    int hidden = 0;
    // At full width nothing is hidden. Below it all five columns are hidden unless a threshold is
    // exceeded, and the first one exceeded sets the count. With multiDemod, 1550 fails 1580 but
    // passes 1505, so two columns go: trigger and phase.
    if (available < full) {
        hidden = 5;
        for (std::size_t k = 0; k < thresholds.size(); ++k) {
            if (available > thresholds[k]) {
                hidden = static_cast<int>(k) + 1;
                break;
            }
        }
    }
    // The order is the order of hiding, so moving an entry changes which column goes first.
    static constexpr std::array<const char*, 5> columns = {
        "/local/trigcol", "/local/phasecol", "/local/outampcol", "/local/sigincol", "/local/sigoutcol"};
    for (int k = 0; k < 5; ++k) {
        toggles.setIfChanged(columns[static_cast<std::size_t>(k)], shown(k >= hidden));
    }
}

// Three steps: all columns, all but the monitor, then at most the presets. With PRESET on a device
// outside kx2 the steps start at 1596 and above 1253.
void deviceColumns(HTMLPathSubscription& toggles, int32_t available, const Device& device) {
    const bool kx2 = device.isFamily(device_family::kx2);
    const bool preset = device.hasOption("PRESET");
    const int32_t monitor = kx2 ? 161 : 367;
    const int32_t presets = kx2 || !preset ? 0 : 177;
    const int32_t full = kx2 ? 943 : (preset ? 1596 : 1326);
    if (available >= full) {
        toggles.setIfChanged("/local/devmoncol", int64_t{1});
        toggles.setIfChanged("/local/devstatcol", int64_t{1});
        toggles.setIfChanged("/local/devpresetscol", int64_t{1});
    } else if (available > full - monitor + 24) {
        toggles.setIfChanged("/local/devmoncol", int64_t{0});
        toggles.setIfChanged("/local/devstatcol", int64_t{1});
        toggles.setIfChanged("/local/devpresetscol", int64_t{1});
    } else {
        toggles.setIfChanged("/local/devmoncol", int64_t{0});
        toggles.setIfChanged("/local/devstatcol", int64_t{0});
        // With PRESET outside kx2 the presets stay above 1100. Without PRESET this bound is 1007,
        // while this branch ends at 983, so the toggle becomes 0; kx2 behaves alike with 830 and
        // 806.
        toggles.setIfChanged("/local/devpresetscol", shown(available > full - presets - monitor + 48));
    }
}

// A wide page shows both columns of a pair; a narrower one only the first; a narrow one neither.
void columnPair(HTMLPathSubscription& toggles, int32_t available, int32_t both, int32_t first,
                const char* firstColumn, const char* secondColumn) {
    // For bounds of 1270 and 1140, a width of 1200 shows the first column only.
    toggles.setIfChanged(firstColumn, shown(available >= both || available > first));
    toggles.setIfChanged(secondColumn, shown(available >= both));
}

}  // namespace

void updateDynamicLayout(HTMLPathSubscription& toggles, const Device& device, int32_t rootWidth) {
    if (toggles.getInt("/local/dynamiclilayout") == 0) {
        return;
    }
    // Takes off 69 units in total, so a root width of 1600 leaves 1531.
    const int32_t available = rootWidth - 2 * plotMarginRight - rootLayoutInset - 5;
    // Either option is enough for the wider lock-in layout.
    lockInColumns(toggles, available, device.hasOption("DEMODRQ") || device.hasOption("DEMODNORQIS"));
    deviceColumns(toggles, available, device);
    columnPair(toggles, available, 1270, 1140, "/local/auxoutprogcol", "/local/auxoutlimitscol");
    toggles.setIfChanged("/local/cfgsessioncol", shown(available >= 1182));
    columnPair(toggles, available, 957, 882, "/local/modgencol", "/local/modphasecol");
}

}  // namespace kelvor
