#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "session/RootParameterGroup.hpp"

namespace kelvor {

class Device;
class ModuleContainer;
struct SessionDisplaySettings;
struct SessionSaveSettings;

// The user's preferences: themes, plot grid and shortcuts, export delimiter and locale, the column
// layout's width rule, the automatic start, the update reminder, and the message dialog that shows the
// reminder and the about box. A change of a preference asks for "preferences.xml" to be written.
class PreferenceParameters : public RootParameterGroup {
public:
    // What the page does when a preference changes how it looks.
    struct PageActions {
        // The whole page is rendered again (grid type).
        std::function<void()> rerenderPage;
        // Every plot is rendered again (themes, plot shortcuts).
        std::function<void()> refreshPlots;
        // The width-dependent column toggles are computed again ("/local/dynamiclilayout").
        std::function<void()> relayoutColumns;
    };

    struct Services {
        SessionDisplaySettings& display;
        SessionSaveSettings& save;
        OptionalService<ModuleContainer> modules;
        // The connected device names the automatic start.
        const Device& device;
        PageActions page;
    };

    // What the preferences file gives for an automatic start.
    struct AutostartRecord {
        std::string device;
        std::string interface;
        std::string host;
        uint16_t port = 0;
        int32_t apiLevel = 0;
    };

    struct UpdateReminderRecord {
        boost::gregorian::date lastDate{boost::gregorian::not_a_date_time};
        std::string lastVersion;
    };

    PreferenceParameters(const PageServices& pageServices, RootParameterTable& table, Services services);

    // The registration, in the page root's order of paths.
    void registerStartChoices();
    void registerMessageDialog();
    void registerDisplayChoices();
    void registerAbout();

    // The "preferences" element of "preferences.xml" and of a settings file's UI part.
    void writePreferences(boost::property_tree::ptree& parent) const;
    // Stops at the first theme without its name, keeping what it set before.
    void applyPreferences(const boost::property_tree::ptree& preferences);

    const AutostartRecord& autostart() const { return autostart_; }
    const UpdateReminderRecord& updateReminder() const { return reminder_; }
    void setUpdateReminder(UpdateReminderRecord record) { reminder_ = std::move(record); }
    // The day the reminder takes as today (tests move it).
    void setToday(std::function<boost::gregorian::date()> today) { today_ = std::move(today); }

private:
    void savePreferencesLater();
    void onChangeAbout(const std::string& path);
    void onChangeMsgDialogConfirm(const std::string& path);
    void onChangeMsgDialogCancel(const std::string& path);
    void onChangeCsvDelimiterSel(const std::string& path);
    void onChangeCsvDelimiter(const std::string& path);
    void onChangeLocaleSel(const std::string& path);
    void onChangeLocale(const std::string& path);
    // A decimal comma that the column delimiter would take for its own: the page says that numbers keep
    // the point.
    void tellDecimalMarkKept();
    void onChangeTheme(const std::string& path);
    void onChangePrintTheme(const std::string& path);
    void onChangeGridType(const std::string& path);
    void onChangeShowPlotShortcuts(const std::string& path);
    void onChangePreferenceValue(const std::string& path);
    void onChangeDynamicLayout(const std::string& path);
    void onChangeUpdateReminder(const std::string& path);

    const Services services_;
    AutostartRecord autostart_;
    UpdateReminderRecord reminder_;
    std::function<boost::gregorian::date()> today_;
};

}  // namespace kelvor
