/*
 * Creates the page root's session-local parameters, ties them to their callbacks and gives typed
 * access to them by path. init() registers them in groups; each goes both into the parameters_ map
 * and to the subscriber base, which gets the callback if there is one. Callbacks read and write
 * other parameters through the same getters and setters, so one change can lead to another. A path
 * must therefore be registered before it is used, and with the type it was registered with, or the
 * access throws a QOAPIException. Helpers for the message dialog and for module paths build on
 * this access.
 */
#include "session/RootLocalParameters.hpp"

#include "base/ProductInfo.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "module/SaveEngine.hpp"
#include "session/ModuleAccessorBase.hpp"

namespace kelvor {

namespace {

// Declared without a general definition, so using parameter() with a type that has no
// specialization below fails at link time instead of giving a misleading error text.
template <class Parameter>
const char* kindName();
template <>
const char* kindName<LocalParameterBool>() {
    return "bool";
}
template <>
const char* kindName<LocalParameterInt>() {
    return "int";
}
template <>
const char* kindName<LocalParameterDouble>() {
    return "double";
}
template <>
const char* kindName<LocalParameterString>() {
    return "string";
}

}  // namespace

// Creates no parameters itself: init() has to run before the getters and setters can find
// anything. The default clock gives the day in UTC, so the reminder's date changes at midnight UTC
// and not at local midnight.
RootLocalParameters::RootLocalParameters(SessionContext& context, std::string rootId, PageHooks hooks)
    : SubscriberBase(&context, "none"),
      context_(context),
      rootId_(std::move(rootId)),
      hooks_(std::move(hooks)),
      today_([] { return boost::gregorian::day_clock::universal_day(); }) {}

RootLocalParameters::~RootLocalParameters() = default;

// Creates one parameter and files it under its path. Being a template defined in this source file,
// it is meant to be called from here.
template <class Parameter, class Value>
void RootLocalParameters::add(const std::string& path, const Value& initial, Callback callback) {
    // The conversion to ValueType lets callers pass plain literals, such as 0 for an integer
    // parameter or "" for a string.
    auto created = std::make_shared<Parameter>(&context_, typename Parameter::ValueType(initial), false);
    // The map and the base share ownership. Registering a path a second time would replace the map
    // entry, and later lookups would find the new object.
    parameters_[path] = created;
    // Parameters without a callback simply hold a value for the page or for other callbacks to
    // read.
    if (callback != nullptr) {
        addLocalParameter(created, path, callback);
    } else {
        addLocalParameter(created, path);
    }
}

// Central lookup behind all the getters and setters below. It can be const and still return a
// modifiable parameter, because the map holds pointers.
template <class Parameter>
Parameter& RootLocalParameters::parameter(const std::string& path) const {
    const auto entry = parameters_.find(path);
    // An unknown path and a wrong type end the same way, in a null pointer. Asking for
    // "/local/theme", an integer, as a bool throws "No bool parameter '/local/theme'."
    Parameter* typed = entry == parameters_.end() ? nullptr : dynamic_cast<Parameter*>(entry->second.get());
    if (typed == nullptr) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("No " + std::string(kindName<Parameter>()) + " parameter '" + path + "'."));
    }
    return *typed;
}

// Preferences are loaded after the four groups are registered, so those parameters exist by then.
// The about parameter is added last and is not yet there while preferences load.
void RootLocalParameters::init() {
    registerConnectionParameters();
    registerSettingsParameters();
    registerColumnParameters();
    registerPreferenceParameters();
    loadPreferences();
    add<LocalParameterBool>("/local/about", false, &RootLocalParameters::onChangeAbout);
}

void RootLocalParameters::registerConnectionParameters() {
    // May be null when the session has no connection yet; the host then starts empty, and the port
    // and API level start at 0.
    const DAQConnection* connection = context_.connection;
    add<LocalParameterInt>("/local/sessiondialog/start", -1,
                           &RootLocalParameters::onChangeSessionDialogStart);
    add<LocalParameterString>("/local/seshdialog/selected/device", "");
    add<LocalParameterString>("/local/seshdialog/selected/host", connection ? connection->host() : "");
    // The braces reject a narrowing conversion at compile time, and they give both branches of the
    // choice the type int64_t.
    add<LocalParameterInt>("/local/seshdialog/selected/port", connection ? int64_t{connection->port()} : 0);
    add<LocalParameterInt>("/local/seshdialog/selected/apilevel",
                           connection ? static_cast<int64_t>(connection->apiLevel()) : 0);
    add<LocalParameterString>("/local/seshdialog/selected/interface", "");
    add<LocalParameterString>("/local/seshdialog/selectedsetting", "");
    add<LocalParameterInt>("/local/seshdialog/show", 0);
    add<LocalParameterString>("/local/seshdialog/message", "");
    add<LocalParameterDouble>("/local/targetframerate", 10.0);
    add<LocalParameterDouble>("/local/minframerate", 0.0);
    add<LocalParameterDouble>("/local/avgframerate", 0.0);
    add<LocalParameterString>("/local/sessionid", "", &RootLocalParameters::onChangeSessionId);
    add<LocalParameterString>("/local/sessionlist", "");
    add<LocalParameterBool>("/local/dataserver/connect", false,
                            &RootLocalParameters::onChangeDataServerConnect);
    add<LocalParameterBool>("/local/dataserver/current/toggleconnection", false,
                            &RootLocalParameters::onChangeToggleConnection);
    // This parameter acts as a button: writing the same value again is a new request and must not
    // be dropped as unchanged.
    pathSubscription().setAlwaysNotify("/local/dataserver/current/toggleconnection", true);
    add<LocalParameterString>("/local/dataserver/current/host", "");
    add<LocalParameterString>("/local/dataserver/current/port", "");
    add<LocalParameterInt>("/local/dataserver/current/apilevel", 0);
    add<LocalParameterString>("/local/webserver/ipaddress", "");
    add<LocalParameterInt>("/local/webserver/port", 0);
    add<LocalParameterInt>("/local/webserver/revision", int64_t{PRODUCT_REVISION});
    add<LocalParameterString>("/local/footermessage", "");
}

void RootLocalParameters::registerSettingsParameters() {
    add<LocalParameterString>("/local/settingsfile", "settings", &RootLocalParameters::onChangeSettingsFile);
    // With these starting values, device and UI on and preferences off, the rule in
    // onChangeSettingsSelection leaves both save and load usable.
    add<LocalParameterBool>("/local/settingsdevice", true, &RootLocalParameters::onChangeSettingsSelection);
    add<LocalParameterBool>("/local/settingsui", true, &RootLocalParameters::onChangeSettingsSelection);
    add<LocalParameterBool>("/local/settingspreferences", false,
                            &RootLocalParameters::onChangeSettingsSelection);
    add<LocalParameterBool>("/local/autostart", false, &RootLocalParameters::onChangePreferenceValue);
    add<LocalParameterBool>("/local/updatereminder", true, &RootLocalParameters::onChangeUpdateReminder);
    add<LocalParameterInt>("/local/logformat", 1, &RootLocalParameters::onChangeLogFormat);
    add<LocalParameterBool>("/local/settingssave", false, &RootLocalParameters::onChangeSettingsSaveNotify);
    add<LocalParameterString>("/local/settingssavetext", "Save");
    add<LocalParameterBool>("/local/settingsload", false, &RootLocalParameters::onChangeSettingsLoadNotify);
    add<LocalParameterString>("/local/settingsloadtext", "Load");
    add<LocalParameterString>("/local/loadedsettingsfname", "");
    add<LocalParameterBool>("/local/msgdialog/confirm", false,
                            &RootLocalParameters::onChangeMsgDialogConfirm);
    // The confirm callback does not set the value back to false, so confirming a second message
    // writes true over true and still has to be noticed.
    pathSubscription().setAlwaysNotify("/local/msgdialog/confirm", true);
    add<LocalParameterBool>("/local/msgdialog/cancel", true, &RootLocalParameters::onChangeMsgDialogCancel);
    add<LocalParameterString>("/local/msgdialog/title", "");
    add<LocalParameterString>("/local/msgdialog/text", "");
}

// Column states are registered without a callback, so changing one does not by itself request a
// preference save.
void RootLocalParameters::registerColumnParameters() {
    const std::pair<const char*, int64_t> columns[] = {
        {"/local/sigincol", 0},        {"/local/outampcol", 0},     {"/local/sigoutcol", 0},
        {"/local/trigcol", 1},         {"/local/phasecol", 1},      {"/local/devmoncol", 0},
        {"/local/devstatcol", 0},      {"/local/devpresetscol", 0}, {"/local/auxoutprogcol", 1},
        {"/local/auxoutlimitscol", 1}, {"/local/cfgsessioncol", 1}, {"/local/modgencol", 1},
        {"/local/modphasecol", 1},     {"/local/tcbw", 0},
    };
    for (const auto& [path, initial] : columns) {
        add<LocalParameterInt>(path, initial);
    }
    // Adds the selections for the outputs known so far; without a device this adds none.
    addOutputSelections();
}

// Can be called repeatedly: it starts after the selections that already exist and adds the missing
// ones. With two present and four outputs on the device, it creates those for 2 and 3. Existing
// ones are kept if the count drops.
void RootLocalParameters::addOutputSelections() {
    // The device may gain outputs while this runs, so the count is asked at every step.
    for (std::size_t n = outputSelections_.size();
         context_.device != nullptr && n < context_.device->featureCount(Feature_enum::sigouts); ++n) {
        // The index counts from zero, so the first output gets "/local/outampsel/0".
        const std::string path = replaceParams(ReplaceParamMap("sigoutindex", std::to_string(n)),
                                               "/local/outampsel/$sigoutindex$");
        appendLocalParameter(outputSelections_, path, int64_t{0});
        // appendLocalParameter is given the vector and not the map, so this entry is what makes
        // the selection reachable through getInt() and set().
        parameters_[path] = outputSelections_.back();
    }
}

// The delimiter and the locale each take two parameters: a number for the choice and a text
// derived from it. Keep both registered, since the callback of the number writes the text and
// would throw without it.
void RootLocalParameters::registerPreferenceParameters() {
    add<LocalParameterInt>("/local/csvdelimitersel", 1, &RootLocalParameters::onChangeCsvDelimiterSel);
    add<LocalParameterString>("/local/csvdelimiter", "", &RootLocalParameters::onChangeCsvDelimiter);
    add<LocalParameterInt>("/local/localesel", 1, &RootLocalParameters::onChangeLocaleSel);
    add<LocalParameterString>("/local/locale", "", &RootLocalParameters::onChangeLocale);
    add<LocalParameterBool>("/local/dynamiclilayout", true, &RootLocalParameters::onChangeDynamicLayout);
    add<LocalParameterInt>("/local/glockin/mode", 0, &RootLocalParameters::onChangePreferenceValue);
    add<LocalParameterInt>("/local/theme", 0, &RootLocalParameters::onChangeTheme);
    add<LocalParameterInt>("/local/printtheme", 0, &RootLocalParameters::onChangePrintTheme);
    add<LocalParameterInt>("/local/gridtype", 0, &RootLocalParameters::onChangeGridType);
    add<LocalParameterInt>("/local/resamplingmethod", 0, &RootLocalParameters::onChangePreferenceValue);
    add<LocalParameterBool>("/local/showplotshortcuts", true,
                            &RootLocalParameters::onChangeShowPlotShortcuts);
    add<LocalParameterInt>("/local/buffersize", 10, &RootLocalParameters::onChangeRequestBufferSize);
    add<LocalParameterInt>("/local/streamingdrivesel", 0);
    add<LocalParameterInt>("/local/fileformat", 0, &RootLocalParameters::onChangeFileFormat);
    // Recording starts out in the data folder, which is also the last fallback when
    // onChangeStreamingDrive refuses a folder.
    add<LocalParameterString>("/local/streamingdrive",
                              context_.serverSettings ? context_.serverSettings->dataPath : std::string(),
                              &RootLocalParameters::onChangeStreamingDrive);
    add<LocalParameterBool>("/local/streaming", false, &RootLocalParameters::onChangeStreaming);
    add<LocalParameterString>("/local/streamingnodes", "", &RootLocalParameters::onChangeStreamingNodes);
    add<LocalParameterInt>("/local/batch", 0, &RootLocalParameters::onChangeBatch);
    add<LocalParameterInt>("/local/logperformance", 0);
    add<LocalParameterString>("/local/logentrytransfer", "", &RootLocalParameters::onChangeLogEntryTransfer);
    add<LocalParameterBool>("/local/preferences", false, &RootLocalParameters::onChangePreferences);
    // savePreferencesLater writes true without first resetting the flag, so a repeated true has to
    // notify or later save requests could be lost.
    pathSubscription().setAlwaysNotify("/local/preferences", true);
}

bool RootLocalParameters::getBool(const std::string& path) const {
    return parameter<LocalParameterBool>(path).get();
}
int64_t RootLocalParameters::getInt(const std::string& path) const {
    return parameter<LocalParameterInt>(path).get();
}
double RootLocalParameters::getDouble(const std::string& path) const {
    return parameter<LocalParameterDouble>(path).get();
}
// Returns a reference to the stored text, not a copy. Copy it before writing to the same path if
// the old text is still needed afterwards.
const std::string& RootLocalParameters::getString(const std::string& path) const {
    return parameter<LocalParameterString>(path).get();
}
// A string literal passed as the value would choose this overload, because a pointer converts to
// bool before std::string is considered. Wrap literals in std::string, or the call looks for a
// bool parameter and throws.
void RootLocalParameters::set(const std::string& path, bool value) {
    parameter<LocalParameterBool>(path).set(value);
}
// Pass an int64_t explicitly: a plain int such as 0 converts equally well to bool, int64_t and
// double, and the call would not compile.
void RootLocalParameters::set(const std::string& path, int64_t value) {
    parameter<LocalParameterInt>(path).set(value);
}
void RootLocalParameters::set(const std::string& path, double value) {
    parameter<LocalParameterDouble>(path).set(value);
}
void RootLocalParameters::set(const std::string& path, const std::string& value) {
    parameter<LocalParameterString>(path).set(value);
}
// The setIfChanged overloads share the trap with string literals. The shown callers avoid it by
// passing std::string values.
void RootLocalParameters::setIfChanged(const std::string& path, bool value) {
    parameter<LocalParameterBool>(path).setIfChanged(value);
}
void RootLocalParameters::setIfChanged(const std::string& path, int64_t value) {
    parameter<LocalParameterInt>(path).setIfChanged(value);
}
void RootLocalParameters::setIfChanged(const std::string& path, const std::string& value) {
    parameter<LocalParameterString>(path).setIfChanged(value);
}

// Replaces the message dialog's content and hides its cancel button. Callers close a message by
// passing two empty texts; that also makes the same message count as a change when it is shown
// again.
void RootLocalParameters::showMessage(const std::string& title, const std::string& text) {
    setIfChanged("/local/msgdialog/title", title);
    setIfChanged("/local/msgdialog/text", text);
    pathSubscription().setHiddenUI("/local/msgdialog/cancel", true);
}

// Gives the parameter's current value. During onChangeStreaming this can differ from
// lastStreaming_, which keeps the previous state until the end of that callback.
bool RootLocalParameters::streaming() const {
    return getBool("/local/streaming");
}

// Module paths contain the root id, which keeps the modules of different roots apart: root "r1"
// and module "saveEngine" give "/module/r1/saveEngine".
std::string RootLocalParameters::modulePath(const std::string& module) const {
    return replaceParams(ReplaceParamMap("tab", rootId_), "/module/$tab$/" + module);
}

// Extends the module path by one level, for example to "/module/r1/saveEngine/savedbytes", the
// counter that onChangeStreaming resets.
std::string RootLocalParameters::moduleParameter(const std::string& module, const std::string& name) const {
    return modulePath(module) + "/" + name;
}

}  // namespace kelvor
