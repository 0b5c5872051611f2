/*
 * Registers the preference paths and routes their changes to handlers that copy the value into the
 * session's display or save settings, tell the modules or the page where it matters, and ask for a
 * save. Delimiter and locale take two steps: the selection number sets a text path, whose own
 * handler passes the text on. writePreferences and applyPreferences carry the same choices to and
 * from a property tree, so their keys have to match. The reminder record is shared by that tree,
 * the reminder check and the message dialog, where a confirmation renews it.
 */
#include "session/PreferenceParameters.hpp"

#include <boost/property_tree/ptree.hpp>

#include "base/ProductInfo.hpp"
#include "daq/DAQConnection.hpp"
#include "datafile/CSVNumberFormat.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "session/ModuleContainer.hpp"
#include "session/SettingsNames.hpp"
#include "session/UpdateReminder.hpp"

namespace kelvor {

using boost::property_tree::ptree;

namespace {

// Selection 1 gives a semicolon and 2 a tab; 0, 3 or any other number falls to the comma, so an
// odd number in a preferences file still yields a usable delimiter.
std::string csvDelimiterOf(int64_t selection) {
    switch (selection) {
        case 1:
            return ";";
        case 2:
            return "\t";
        default:
            return ",";
    }
}

std::string localeOf(int64_t selection) {
    switch (selection) {
        case 2:
            return "en-US";
        case 3:
            return "de-CH";
        case 4:
            return "fr-CH";
        default:
            return "";
    }
}

// get_optional yields nothing both for a missing key and for text that does not convert, and
// either way the current value stays. With theme 1 in use, a "themeindex" of 2 gives 2, while a
// missing one or the text "dark" gives 1.
template <class Value>
Value valueOr(const ptree& tree, const std::string& key, const Value& current) {
    return tree.get_optional<Value>(key).value_or(current);
}

// Calling an empty std::function throws std::bad_function_call, so a page action that was not
// supplied is skipped here.
void call(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

}  // namespace

// The clock is a replaceable function whose default day is in UTC: the reminder's date changes at
// midnight UTC, not at local midnight.
PreferenceParameters::PreferenceParameters(const PageServices& pageServices, RootParameterTable& table,
                                           Services services)
    : RootParameterGroup(pageServices, table),
      services_(std::move(services)),
      today_([] { return boost::gregorian::day_clock::universal_day(); }) {}

void PreferenceParameters::registerStartChoices() {
    add<LocalParameterBool>("/local/autostart", false, &PreferenceParameters::onChangePreferenceValue);
    add<LocalParameterBool>("/local/updatereminder", true, &PreferenceParameters::onChangeUpdateReminder);
}

void PreferenceParameters::registerMessageDialog() {
    add<LocalParameterBool>("/local/msgdialog/confirm", false,
                            &PreferenceParameters::onChangeMsgDialogConfirm);
    // The confirm handler does not put the switch back to false itself, so a later confirmation
    // can write true over true. Notifying without a change lets that one reach the handler too.
    pathSubscription().setAlwaysNotify("/local/msgdialog/confirm", true);
    add<LocalParameterBool>("/local/msgdialog/cancel", true, &PreferenceParameters::onChangeMsgDialogCancel);
    add<LocalParameterString>("/local/msgdialog/title", "");
    add<LocalParameterString>("/local/msgdialog/text", "");
}

void PreferenceParameters::registerDisplayChoices() {
    add<LocalParameterInt>("/local/csvdelimitersel", 1, &PreferenceParameters::onChangeCsvDelimiterSel);
    add<LocalParameterString>("/local/csvdelimiter", "", &PreferenceParameters::onChangeCsvDelimiter);
    add<LocalParameterInt>("/local/localesel", 1, &PreferenceParameters::onChangeLocaleSel);
    add<LocalParameterString>("/local/locale", "", &PreferenceParameters::onChangeLocale);
    add<LocalParameterBool>("/local/dynamiclilayout", true, &PreferenceParameters::onChangeDynamicLayout);
    add<LocalParameterInt>("/local/glockin/mode", 0, &PreferenceParameters::onChangePreferenceValue);
    add<LocalParameterInt>("/local/theme", SessionDisplaySettings::kSystemTheme,
                           &PreferenceParameters::onChangeTheme);
    add<LocalParameterInt>("/local/printtheme", 0, &PreferenceParameters::onChangePrintTheme);
    add<LocalParameterInt>("/local/gridtype", 0, &PreferenceParameters::onChangeGridType);
    add<LocalParameterInt>("/local/resamplingmethod", 0, &PreferenceParameters::onChangePreferenceValue);
    add<LocalParameterBool>("/local/showplotshortcuts", true,
                            &PreferenceParameters::onChangeShowPlotShortcuts);
}

void PreferenceParameters::registerAbout() {
    add<LocalParameterBool>("/local/about", false, &PreferenceParameters::onChangeAbout);
}

// Only raises a switch in the parameter table; no file is written here.
void PreferenceParameters::savePreferencesLater() {
    values.set("/local/preferences", true);
}

void PreferenceParameters::onChangeAbout(const std::string& path) {
    if (!values.getBool(path)) {
        return;
    }
    values.showMessage("About Velmar&#174;", std::string("Velmar&#174; Release ") + "Version " +
                                                 PRODUCT_VERSION + "." + std::to_string(PRODUCT_REVISION) +
                                                 "\n\n" + "Norvale instruments and software.\n" +
                                                 "https://www.norvale.example");
}

void PreferenceParameters::onChangeMsgDialogConfirm(const std::string& path) {
    if (!values.getBool(path)) {
        return;
    }
    // The dialog is shared by several messages, and its title is all that tells them apart.
    // Confirming the about box must not renew the reminder, so the record moves only under this
    // title.
    if (values.getString("/local/msgdialog/title") == "Software Update Reminder") {
        reminder_.lastDate = today_();
        reminder_.lastVersion = currentVersionText();
    }
    values.showMessage("", "");
    savePreferencesLater();
}

// Leaves reminder_ as it was, so the next check judges the same last date and version again.
void PreferenceParameters::onChangeMsgDialogCancel(const std::string& path) {
    if (values.getBool(path)) {
        values.showMessage("", "");
    }
}

// The selection takes effect through the text path: 2 stores a tab in "/local/csvdelimiter", and
// onChangeCsvDelimiter hands it to the save settings and the modules.
void PreferenceParameters::onChangeCsvDelimiterSel(const std::string& path) {
    values.setIfChanged("/local/csvdelimiter", csvDelimiterOf(values.getInt(path)));
    savePreferencesLater();
}

// Asks for no save, since the preferences hold the selection number and not this text. The save
// settings take the delimiter even while there is no module container.
void PreferenceParameters::onChangeCsvDelimiter(const std::string& path) {
    const std::string& delimiter = values.getString(path);
    services_.save.csvDelimiter = delimiter;
    if (services_.modules) {
        services_.modules->setCsvDelimiter(delimiter);
    }
    tellDecimalMarkKept();
}

void PreferenceParameters::onChangeLocaleSel(const std::string& path) {
    values.setIfChanged("/local/locale", localeOf(values.getInt(path)));
    savePreferencesLater();
}

void PreferenceParameters::onChangeLocale(const std::string& path) {
    const std::string& locale = values.getString(path);
    services_.save.locale = locale;
    if (services_.modules) {
        services_.modules->setLocale(locale);
    }
    tellDecimalMarkKept();
}

void PreferenceParameters::tellDecimalMarkKept() {
    const SessionSaveSettings& save = services_.save;
    // The second call asks which mark the locale gets with a semicolon, which cannot collide with
    // a decimal comma. If the mark for the real delimiter differs, the column comma has forced the
    // point and the note appears at the locale choice. With a semicolon as the real delimiter both
    // calls are the same and nothing is shown.
    if (csvDecimalMark(save.locale, save.csvDelimiter) != csvDecimalMark(save.locale, ";")) {
        pathSubscription().showCorrectionUI(
            "/local/localesel",
            "A comma separates the columns of CSV files: their numbers keep the decimal point.");
    }
}

void PreferenceParameters::onChangeTheme(const std::string& path) {
    services_.display.theme = static_cast<int32_t>(values.getInt(path));
    call(services_.page.refreshPlots);
    savePreferencesLater();
}

void PreferenceParameters::onChangePrintTheme(const std::string& path) {
    services_.display.printTheme = static_cast<int32_t>(values.getInt(path));
    savePreferencesLater();
}

void PreferenceParameters::onChangeGridType(const std::string& path) {
    services_.display.setGridType(values.getInt(path));
    call(services_.page.rerenderPage);
    savePreferencesLater();
}

void PreferenceParameters::onChangeShowPlotShortcuts(const std::string& path) {
    const bool shown = values.getBool(path);
    // A notification without a change ends here, which spares refreshing the plots and another
    // save.
    if (services_.display.plotShortcuts == shown) {
        return;
    }
    services_.display.plotShortcuts = shown;
    call(services_.page.refreshPlots);
    savePreferencesLater();
}

void PreferenceParameters::onChangePreferenceValue(const std::string& /*path*/) {
    savePreferencesLater();
}

void PreferenceParameters::onChangeDynamicLayout(const std::string& /*path*/) {
    call(services_.page.relayoutColumns);
    savePreferencesLater();
}

void PreferenceParameters::onChangeUpdateReminder(const std::string& path) {
    if (values.getBool(path)) {
        // The day is read once, so the decision and the date a renewal stores cannot fall on
        // different sides of midnight.
        const boost::gregorian::date today = today_();
        switch (reminderAction(reminder_.lastDate, reminder_.lastVersion, today)) {
            case ReminderAction::renew:
                reminder_.lastDate = today;
                reminder_.lastVersion = currentVersionText();
                break;
            // Showing leaves the record alone; it moves forward when the user confirms.
            // onChangeMsgDialogConfirm recognises the reminder by this title, so the two literals
            // have to stay equal.
            case ReminderAction::show:
                values.showMessage("Software Update Reminder",
                                   reminderMessage(reminder_.lastDate, reminder_.lastVersion));
                break;
            case ReminderAction::none:
                break;
        }
    }
    savePreferencesLater();
}

void PreferenceParameters::writePreferences(ptree& parent) const {
    ptree& preferences = parent.put_child("preferences", ptree());
    // The themes are taken from the display settings, most other choices from the parameter table,
    // so applyPreferences has to set both places for a theme.
    const int32_t theme = services_.display.theme;
    const int32_t printTheme = services_.display.printTheme;
    preferences.put("themeindex", theme);
    // A child under "<xmlattr>" becomes an attribute in Boost's XML output: the number stays the
    // element's text and the name stands beside it. applyPreferences does not go on without this
    // attribute.
    preferences.put("themeindex.<xmlattr>.themename", themeName(theme));
    preferences.put("printthemeindex", printTheme);
    preferences.put("printthemeindex.<xmlattr>.themename", themeName(printTheme));
    preferences.put("gridstyle", values.getInt("/local/gridtype"));
    preferences.put("gridstyle.<xmlattr>.name", gridTypeName(values.getInt("/local/gridtype")));
    preferences.put("resamplingmethod", values.getInt("/local/resamplingmethod"));
    preferences.put("resamplingmethod.<xmlattr>.name",
                    resamplingMethodName(values.getInt("/local/resamplingmethod")));
    preferences.put("dynamictabs", values.getBool("/local/dynamiclilayout"));
    preferences.put("glockinmode", values.getInt("/local/glockin/mode"));
    preferences.put("logformat", values.getInt("/local/logformat"));
    preferences.put("logformat.<xmlattr>.name",
                    logStyleName(static_cast<uint32_t>(values.getInt("/local/logformat"))));
    preferences.put("csvdelimiter", values.getInt("/local/csvdelimitersel"));
    preferences.put("csvdelimiter.<xmlattr>.name", csvDelimiterName(values.getInt("/local/csvdelimitersel")));
    preferences.put("showplotshortcuts", values.getBool("/local/showplotshortcuts"));
    // Kept beside the keys above: a user sets these on the Config tab as well.
    preferences.put("locale", values.getInt("/local/localesel"));
    preferences.put("targetframerate", values.getDouble("/local/targetframerate"));
    preferences.put("buffersize", values.getInt("/local/buffersize"));
    preferences.put("logperformance", values.getInt("/local/logperformance"));
    preferences.put("autostart", values.getBool("/local/autostart"));
    // Both stay blank until a device's features are detected, and connectDevice refuses a blank
    // serial or interface.
    std::string serial;
    std::string interface;
    if (services_.device.featuresDetected()) {
        serial = services_.device.getSerial();
        interface = services_.device.getInterface();
    }
    preferences.put("autostart.<xmlattr>.device", serial);
    preferences.put("autostart.<xmlattr>.interface", interface);
    preferences.put("autostart.<xmlattr>.host", values.getString("/local/dataserver/current/host"));
    // The table holds the port as text. A disconnect blanks it, and blank text does not convert to
    // a number, so applyPreferences then reads port 0.
    preferences.put("autostart.<xmlattr>.port", values.getString("/local/dataserver/current/port"));
    preferences.put("autostart.<xmlattr>.api", values.getInt("/local/dataserver/current/apilevel"));
    preferences.put("updatereminder", values.getBool("/local/updatereminder"));
    preferences.put("updatereminder.<xmlattr>.lastdate", reminderDateText(reminder_.lastDate));
    preferences.put("updatereminder.<xmlattr>.lastversion", reminder_.lastVersion);
}

void PreferenceParameters::applyPreferences(const ptree& preferences) {
    const int64_t theme = valueOr<int64_t>(preferences, "themeindex", values.getInt("/local/theme"));
    values.set("/local/theme", theme);
    // Read only to see that the name is there: get without a default throws ptree_bad_path when it
    // is missing, and the exception leaves this method. The table then already has the new theme,
    // but nothing below has been applied. The print theme's name is checked the same way.
    preferences.get<std::string>("themeindex.<xmlattr>.themename");
    // Set here as well as in the table, so writePreferences finds the theme without relying on
    // onChangeTheme.
    services_.display.theme = static_cast<int32_t>(theme);
    const int64_t printTheme =
        valueOr<int64_t>(preferences, "printthemeindex", values.getInt("/local/printtheme"));
    values.set("/local/printtheme", printTheme);
    preferences.get<std::string>("printthemeindex.<xmlattr>.themename");
    services_.display.printTheme = static_cast<int32_t>(printTheme);
    values.set("/local/gridtype",
               valueOr<int64_t>(preferences, "gridstyle", values.getInt("/local/gridtype")));
    values.set("/local/resamplingmethod",
               valueOr<int64_t>(preferences, "resamplingmethod", values.getInt("/local/resamplingmethod")));
    values.set("/local/dynamiclilayout",
               valueOr<bool>(preferences, "dynamictabs", values.getBool("/local/dynamiclilayout")));
    values.set("/local/glockin/mode",
               valueOr<int64_t>(preferences, "glockinmode", values.getInt("/local/glockin/mode")));
    values.set("/local/logformat",
               valueOr<int64_t>(preferences, "logformat", values.getInt("/local/logformat")));
    // Only the selection is restored; the delimiter text follows from its change handler, and the
    // locale works alike.
    values.set("/local/csvdelimitersel",
               valueOr<int64_t>(preferences, "csvdelimiter", values.getInt("/local/csvdelimitersel")));
    values.set("/local/showplotshortcuts",
               valueOr<bool>(preferences, "showplotshortcuts", values.getBool("/local/showplotshortcuts")));
    values.set("/local/localesel",
               valueOr<int64_t>(preferences, "locale", values.getInt("/local/localesel")));
    values.set("/local/targetframerate",
               valueOr<double>(preferences, "targetframerate", values.getDouble("/local/targetframerate")));
    // The number goes in as the file has it; RecordingParameters::onChangeRequestBufferSize brings
    // it into range.
    values.set("/local/buffersize",
               valueOr<int64_t>(preferences, "buffersize", values.getInt("/local/buffersize")));
    values.set("/local/logperformance",
               valueOr<int64_t>(preferences, "logperformance", values.getInt("/local/logperformance")));
    values.set("/local/autostart",
               valueOr<bool>(preferences, "autostart", values.getBool("/local/autostart")));
    // Unlike the choices above, a missing attribute does not keep the former value: it becomes
    // blank or 0, so the record never mixes two files.
    autostart_.device = preferences.get("autostart.<xmlattr>.device", std::string());
    autostart_.interface = preferences.get("autostart.<xmlattr>.interface", std::string());
    autostart_.host = preferences.get("autostart.<xmlattr>.host", std::string());
    autostart_.port = preferences.get_optional<uint16_t>("autostart.<xmlattr>.port").value_or(0);
    autostart_.apiLevel = preferences.get_optional<int32_t>("autostart.<xmlattr>.api").value_or(0);
    values.set("/local/updatereminder",
               valueOr<bool>(preferences, "updatereminder", values.getBool("/local/updatereminder")));
    reminder_.lastDate =
        parseReminderDate(preferences.get("updatereminder.<xmlattr>.lastdate", std::string()));
    reminder_.lastVersion = preferences.get("updatereminder.<xmlattr>.lastversion", std::string());
}

}  // namespace kelvor
