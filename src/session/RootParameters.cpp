/*
 * Builds the page root's parameter groups around one shared value table and one set of module
 * handles. Each group gets references to the services it uses, and the later groups also get the
 * earlier ones they call directly. registerAll then lets the groups enter their paths in turn,
 * interleaved so that the overall order stays fixed.
 */
#include "session/RootParameters.hpp"

#include "model/SessionContext.hpp"

namespace kelvor {

// Members are initialised in the order the class declares them. The table and the module handles
// come first because groups refer to them, and columns, preferences and settings files must exist
// before they are dereferenced for a later group.
RootParameters::RootParameters(const PageServices& pageServices, const std::string& rootId,
                               SessionServices services, PageActions page)
    : values_(pageServices.paths),
      modules_(rootId),
      columns_(std::make_shared<ColumnParameters>(pageServices, values_, services.device)),
      preferences_(std::make_shared<PreferenceParameters>(
          pageServices, values_,
          PreferenceParameters::Services{services.display, services.save, services.modules, services.device,
                                         std::move(page.preferences)})),
      logs_(std::make_shared<SessionLogParameters>(
          pageServices, values_,
          SessionLogParameters::Services{services.settings, services.connection, services.modules,
                                         std::move(page.runCommand)})),
      recording_(std::make_shared<RecordingParameters>(
          pageServices, values_,
          RecordingParameters::Services{services.settings, services.save, services.modules, modules_})),
      settingsFiles_(std::make_shared<SettingsFileParameters>(
          pageServices, values_,
          SettingsFileParameters::Services{services.settings, services.device, services.connection, modules_,
                                           *preferences_, *columns_, std::move(page.layout)})),
      connection_(std::make_shared<ServerConnectionParameters>(
          pageServices, values_,
          ServerConnectionParameters::Services{services.settings, services.connection, services.device,
                                               services.modules, services.exceptionSink,
                                               std::move(services.events), std::move(page.buildDevicePage),
                                               modules_, *columns_, *settingsFiles_, *preferences_})) {}

void RootParameters::registerAll() {
    // The page and its tests know the paths in this order; each group registers its own.
    connection_->registerDialogChoice();
    logs_->registerFrameRatesAndSessionId();
    connection_->registerServerState();
    settingsFiles_->registerFileChoices();
    preferences_->registerStartChoices();
    logs_->registerLogFormat();
    settingsFiles_->registerSaveAndLoad();
    preferences_->registerMessageDialog();
    columns_->registerParameters();
    preferences_->registerDisplayChoices();
    recording_->registerParameters();
    logs_->registerReplayAndPerformance();
    settingsFiles_->registerPreferencesSwitch();
    // The preferences are applied here, after the groups above have entered their paths, because
    // the table throws for a path it does not hold yet. Whatever registerAbout enters is not yet
    // there at this point.
    settingsFiles_->loadPreferences();
    preferences_->registerAbout();
}

}  // namespace kelvor
