#pragma once

#include "DeviceTestSupport.hpp"
#include "device/DeviceHandler.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SubscriberBase.hpp"
#include "node/NodeTree.hpp"
#include "ui/UiTestSession.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// The session's path table as the device page meets it, without a data server: every write is told to the
// path's subscribers in the next pass; writes to instrument nodes are also recorded, and the instrument
// takes them as they are. `instrument` plays a value the instrument reports on its own.
class DevicePageTable : public HTMLPathSubscription {
public:
    struct Entry {
        int64_t integer = 0;
        double number = 0;
        std::string text;
        bool initialised = false;
        // The instrument reported a value.
        bool reported = false;
        bool pending = false;
        bool readOnly = false;
        bool hidden = false;
        // A push button's path: in the pass after a write it falls back to its first value and tells that.
        bool alwaysNotify = false;
        std::string initialText;
        std::vector<std::weak_ptr<SubscriberBase>> subscribers;
    };
    struct Write {
        std::string path;
        std::string value;
    };

    void subscribe(const std::string& path, const std::shared_ptr<SubscriberBase>& subscriber,
                   NodeDataType /*dataType*/) override {
        entries[path].subscribers.push_back(subscriber);
    }
    void unsubscribe(const std::string& path, SubscriberBase& subscriber) override {
        auto& subscribers = entries[path].subscribers;
        std::erase_if(subscribers, [&](const auto& held) { return held.lock().get() == &subscriber; });
    }
    void init(const std::string& path, const std::string& value) override { initWith(path, value); }
    void init(const std::string& path, double value) override { initWith(path, value); }
    void init(const std::string& path, int64_t value) override { initWith(path, value); }
    void set(const std::string& path, const std::string& value) override { write(path, value); }
    void set(const std::string& path, double value) override { write(path, value); }
    void set(const std::string& path, int64_t value) override { write(path, value); }
    void setNode(const std::string& path, const std::string& value, const std::string& /*format*/) override {
        write(path, value);
    }
    void setIfChanged(const std::string& path, const std::string& value) override { write(path, value); }
    void setIfChanged(const std::string& path, double value) override { write(path, value); }
    void setIfChanged(const std::string& path, int64_t value) override { write(path, value); }
    std::string getString(const std::string& path) override { return entryOf(path).text; }
    double getDouble(const std::string& path) override { return entryOf(path).number; }
    int64_t getInt(const std::string& path) override { return entryOf(path).integer; }
    void setAlwaysNotify(const std::string& path, bool alwaysNotify) override {
        if (const auto entry = entries.find(path); entry != entries.end()) {
            entry->second.alwaysNotify = alwaysNotify;
        }
    }
    void setReadOnlyUI(const std::string& path, bool readOnly) override { entryOf(path).readOnly = readOnly; }
    void setHiddenUI(const std::string& path, bool hidden) override { entryOf(path).hidden = hidden; }
    bool hasCallbacks(const std::string& path) const override {
        const auto entry = entries.find(path);
        if (entry == entries.end()) {
            return false;
        }
        for (const auto& subscriber : entry->second.subscribers) {
            if (!subscriber.expired()) {
                return true;
            }
        }
        return false;
    }
    // A wake from another thread is told in the next pass, as the session's turn tells it.
    bool isReported(const std::string& path) const override {
        const auto entry = entries.find(path);
        return !tracksReports || !path.starts_with("/dev") || (entry != entries.end() && entry->second.reported);
    }
    void notifyThreadSync(const std::string& path) noexcept override {
        if (const auto entry = entries.find(path); entry != entries.end()) {
            entry->second.pending = true;
        }
    }
    void update(DAQNodeTree& /*tree*/) override { pass(); }
    OptionalService<ModuleDirectory> moduleDirectory() const override {
        return OptionalService<ModuleDirectory>(modules);
    }
    void showUserMessage(const std::string& text) override { userMessages.push_back(text); }

    // The instrument reports a value of its own.
    template <class Value>
    void instrument(const std::string& path, const Value& value) {
        store(entries[path], value);
        entries[path].pending = true;
        entries[path].reported = true;
    }
    // The instrument's value changes and the page is not told of it yet (its echo is on the way).
    template <class Value>
    void instrumentUntold(const std::string& path, const Value& value) {
        store(entries[path], value);
    }
    // The browser writes a value.
    template <class Value>
    void browser(const std::string& path, const Value& value) {
        write(path, value);
    }
    // The instrument reports a value, or the browser writes one, and the page takes it in.
    template <class Value>
    void instrumentSettled(const std::string& path, const Value& value) {
        instrument(path, value);
        settle();
    }
    template <class Value>
    void browserSettled(const std::string& path, const Value& value) {
        browser(path, value);
        settle();
    }
    // One update pass: the subscribers of every path written since the last pass are told, in path order,
    // and so are those of push buttons that fall back.
    void pass() {
        std::vector<std::string> due;
        for (auto& [path, entry] : entries) {
            if (entry.pending) {
                entry.pending = false;
                due.push_back(path);
            } else if (fallsBack(entry)) {
                store(entry, entry.initialText);
                due.push_back(path);
            }
        }
        for (const std::string& path : due) {
            const auto subscribers = entries[path].subscribers;
            for (const auto& held : subscribers) {
                if (const auto subscriber = held.lock()) {
                    subscriber->handleChange(path);
                }
            }
        }
    }
    // Passes until nothing is written any more and every push button fell back.
    void settle() {
        for (int turn = 0; turn < 50 && anyPending(); ++turn) {
            pass();
        }
    }
    bool anyPending() const {
        for (const auto& [path, entry] : entries) {
            if (entry.pending || fallsBack(entry)) {
                return true;
            }
        }
        return false;
    }
    Entry& entryOf(const std::string& path) {
        const auto entry = entries.find(path);
        if (entry == entries.end()) {
            throw std::runtime_error("Path '" + path + "' does not exist.");
        }
        return entry->second;
    }
    // The instrument writes of the paths that start with the prefix.
    std::vector<Write> writesTo(const std::string& prefix) const {
        std::vector<Write> matching;
        for (const Write& written : writes) {
            if (written.path.starts_with(prefix)) {
                matching.push_back(written);
            }
        }
        return matching;
    }

    std::map<std::string, Entry> entries;
    std::vector<Write> writes;
    // What the page told its user.
    std::vector<std::string> userMessages;
    // The session's modules, where the test gives some.
    ModuleDirectory* modules = nullptr;
    // Push buttons fall back as in the session's table; tests that predate this leave them standing.
    bool pushButtonsFallBack = false;
    // A node's value counts as the instrument's only once it reported one; tests that predate this take
    // every value as reported.
    bool tracksReports = false;

private:
    bool fallsBack(const Entry& entry) const {
        return pushButtonsFallBack && entry.alwaysNotify && entry.text != entry.initialText;
    }
    static void store(Entry& entry, int64_t value) {
        entry.integer = value;
        entry.number = static_cast<double>(value);
        entry.text = std::to_string(value);
        entry.initialised = true;
    }
    static void store(Entry& entry, int value) { store(entry, static_cast<int64_t>(value)); }
    static void store(Entry& entry, double value) {
        entry.number = value;
        // A NaN or a number beyond the integers has no integer reading.
        const bool integral = std::abs(value) < 9.2e18;
        entry.integer = integral ? static_cast<int64_t>(value) : 0;
        std::ostringstream text;
        text.precision(17);
        text << value;
        entry.text = text.str();
        entry.initialised = true;
    }
    static void store(Entry& entry, const std::string& value) {
        entry.text = value;
        entry.number = std::strtod(value.c_str(), nullptr);
        entry.integer = static_cast<int64_t>(entry.number);
        entry.initialised = true;
    }
    static void store(Entry& entry, const char* value) { store(entry, std::string(value)); }

    // A "/local/" value is told after its first initialisation; an instrument node only when the
    // instrument reports it.
    template <class Value>
    void initWith(const std::string& path, const Value& value) {
        Entry& entry = entries[path];
        if (!entry.initialised) {
            store(entry, value);
            entry.initialText = entry.text;
            entry.pending = entry.pending || path.starts_with("/local/");
        }
    }
    template <class Value>
    void write(const std::string& path, const Value& value) {
        Entry& entry = entries[path];
        store(entry, value);
        entry.pending = true;
        if (!path.starts_with("/local/")) {
            writes.push_back({path, entry.text});
        }
    }
};

// A device page of one detected instrument on the table: the handler is made and initialised as the page
// root does it, and the initial values have been told.
struct DevicePage {
    explicit DevicePage(const DeviceReadings& readings) : detected(readings), context(services.bind(table)) {
        services.device = detected.device;
        handler = std::make_shared<DeviceHandler>("dev1234", "", context.page, context.instrument, "dev1234",
                                                  deviceCheck);
        handler->init();
        table.settle();
        table.writes.clear();
    }
    DevicePage(const DevicePage&) = delete;
    DevicePage& operator=(const DevicePage&) = delete;

    int64_t intAt(const std::string& path) { return table.getInt(path); }
    double doubleAt(const std::string& path) { return table.getDouble(path); }
    std::string textAt(const std::string& path) { return table.getString(path); }

    DetectedDevice detected;
    DevicePageTable table;
    SessionStandIns services;
    DAQNodeTree& tree = services.tree;
    SessionContext context;
    const std::shared_ptr<DeviceCheckCountdown> deviceCheck = std::make_shared<DeviceCheckCountdown>();
    std::shared_ptr<DeviceHandler> handler;
};

// Demodulators whose oscillator select is a node of their own.
inline std::vector<std::string> selectableDemods(std::size_t count) {
    std::vector<std::string> nodes = units("demods", count);
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back("/dev1234/demods/" + std::to_string(i) + "/oscselect");
    }
    return nodes;
}

// Listings of the simulated families as detection sees them.
inline DeviceReadings jxrReadings(const std::string& options = "") {
    return readingsOf("JXRLI", options,
                      joined({selectableDemods(8), units("oscs", 4), units("sigins", 2), units("sigouts", 2),
                              units("auxouts", 4), units("triggers/in", 2), units("pids", 4), units("mods", 2),
                              {"/dev1234/plls/0/setpoint", "/dev1234/plls/1/setpoint"},
                              units("system/preset/records", 3)}));
}
inline DeviceReadings rqReadings() {
    return readingsOf("RQIA", "MD",
                      joined({selectableDemods(4), units("oscs", 2), units("sigins", 2), units("currins", 2),
                              units("sigouts", 1), units("imps", 2)}));
}
// The first `count` PLL units, by the node detection counts them by.
inline std::vector<std::string> pllUnitNodes(std::size_t count) {
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < count; ++i) {
        nodes.push_back("/dev1234/plls/" + std::to_string(i) + "/setpoint");
    }
    return nodes;
}

// With `pllUnits`, a KX2 that lists its PLL units.
inline DeviceReadings kx2Readings(const std::string& options = "", std::size_t pllUnits = 0) {
    return readingsOf("KX2LI", options,
                      joined({selectableDemods(6), units("oscs", 2), units("sigins", 2), units("sigouts", 2),
                              units("pids", 4), pllUnitNodes(pllUnits)}));
}

}  // namespace kelvor::test
