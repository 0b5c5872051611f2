/*
 * Builds a page table for tests in two layers. The base struct loads the given configuration rules
 * for a detected instrument and binds the session's services to the table; the derived one adds a
 * preset select and the control behind it, joined by the node "/local/t1/preset". A test then
 * writes as the instrument or as the browser and reads the resulting nodes below "/local/t1". The
 * writing helpers settle the table themselves, so a read that follows sees the outcome.
 */
#pragma once

#include "DevicePageTable.hpp"
#include "figure/HTMLPresetsWithTree.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/LayoutTestSession.hpp"

#include <memory>
#include <string>

namespace kelvor::test {

// The page table of a detected instrument with the test's configuration rules for every instrument.
struct ConfiguredPage {
    ConfiguredPage(const std::string& deviceRules, const DeviceReadings& readings)
        : resources("<device type=\"\">" + deviceRules + "</device>"),
          settings("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005, resources.folder.string(), "", "", 0, 5),
          config(settings),
          detected(readings),
          context(services.bind(table)) {
        // The rules are loaded only here because loading needs the device that the member before
        // the table has detected.
        config.loadDeviceConfig(detected.device);
        services.device = detected.device;
        services.rules.uiConfig = OptionalService<UIConfig>(&config);
    }
    // The services hold a pointer to this object's own config, so a copy would still point into
    // the original.
    ConfiguredPage(const ConfiguredPage&) = delete;
    ConfiguredPage& operator=(const ConfiguredPage&) = delete;

    // The order of these members matters: settings reads the folder of resources, config is built
    // from settings, and context binds the table through services.
    TemporaryResources resources;
    WebServerProperties settings;
    UIConfig config;
    DetectedDevice detected;
    DevicePageTable table;
    SessionStandIns services;
    SessionContext context;
};

// A figure's preset select "t1preset" and its control on the page table, with the test's preset groups,
// on a JXR with demodulators, boxcars, PIDs, arithmetic units and impedance units whose enables the test
// plays.
struct PresetPage : ConfiguredPage {
    explicit PresetPage(const std::string& deviceRules)
        : ConfiguredPage(deviceRules,
                         readingsOf("JXRLI", "",
                                    joined({units("demods", 4), units("boxcars", 2), units("pids", 4),
                                            units("aucarts", 1), units("aupolars", 1), units("imps", 2)}))) {
        select = std::make_shared<HTMLObjectSelect>("t1preset", "string", "t1", context.page, context.instrument,
                                                    ConfigRule{}, std::vector<std::string>{"/local/t1/preset"});
        select->registerId();
        presets = std::make_shared<HTMLPresetsWithTree>(context.page, services.device, "numerical",
                                                        "/local/t1/preset", "/local/t1/signalselect",
                                                        "/local/t1/presetchanged", "t1preset");
        presets->init();
        // Delivers what init() wrote, so that a test can read the default preset right after
        // construction.
        table.settle();
    }

    // The unit is a kind with its index: "demods/2" writes "/dev1234/demods/2/enable".
    void enable(const std::string& unit, int64_t on) {
        table.instrument("/dev1234/" + unit + "/enable", on);
        table.settle();
    }
    void choose(const std::string& value) {
        table.browser("/local/t1/preset", value);
        table.settle();
    }
    std::string selection() { return table.getString("/local/t1/signalselect"); }
    std::string preset() { return table.getString("/local/t1/preset"); }
    // Reads and lowers the flag.
    bool presetChanged() {
        // The flag is read before it is lowered, so a second call without a change in between
        // returns false. Tests call this once to drop a flag left by their setup and again after
        // the step they examine.
        const bool raised = table.getInt("/local/t1/presetchanged") != 0;
        table.instrument("/local/t1/presetchanged", int64_t{0});
        table.settle();
        return raised;
    }

    std::shared_ptr<HTMLObjectSelect> select;
    std::shared_ptr<HTMLPresetsWithTree> presets;
};

}  // namespace kelvor::test
