#pragma once

#include "dialog/DirMonitor.hpp"
#include "dialog/SettingsFolderIndex.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/ConfigRule.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

class HTMLObjectSelect;

// The time zone index of a text: -200 for "CET" and for every text that is no "UTC" followed by sign-digit
// pairs, else the last pair ("UTC+1-2" gives -2).
int64_t parseTimeZone(const std::string& text);

namespace detail {

// The Config tab: the settings files of the settings folder beside the session's settings file name, the
// drive recordings go to and what they take, the instrument's time zone, SSH key requests and (KX2) power
// alert, and uploads of settings files. Loading and saving belong to the page root, which binds the same
// paths. Every member is used under the session's lock; the folder watchers reach it only through their
// thread-sync parameters.
class HTMLTabConfig : public HTMLFigureBase {
public:
    // The settings file name that is always offered.
    static constexpr const char* kDefaultSettings = "settings";
    // A recording drive: its path and the label the select shows.
    using RecordingDrive = std::pair<std::string, std::string>;

    HTMLTabConfig(std::string elementId, std::string format, std::string parentElementId,
                  const PageServices& pageServices, InstrumentServices instrument, SessionWatchers watchers,
                  const ConfigRule& rule);
    ~HTMLTabConfig() override;

    void init() override;
    void onChildrenConstructed() override;
    // No plot: the template's controls are the children.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    UploadOutcome upload(const HTTPUpload& file, const std::string& targetAction,
                         std::ostream& reply) override;
    // The tab adds nothing to saved UI settings.
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    // The settings file names of the settings folder, sorted; empty when the folder is missing.
    std::vector<std::string> listSettingsFiles() const;
    // The data folder, then on RQ the accepted drive folders of the media folder.
    std::vector<RecordingDrive> listRecordingDrives() const;
    RfmPathProperties getPathProperties(const std::string& path) const;
    const std::vector<RecordingDrive>& recordingDrives() const { return drives; }

    void onSettingsUpdate(const std::string& path);
    void onMediaUpdate(const std::string& path);

private:
    void fillSettingsFileList();
    void onChangeSettingsFile(const std::string& path);
    // A valid name that the list lacks joins it, chosen.
    void offerSettingsName(const std::string& name);
    void onChangeSettingsFileList(const std::string& path);
    void onChangeLoadedSettingsFileName(const std::string& path);
    void onChangeStreamingDriveSel(const std::string& path);
    void onChangePublicKeyRequest(const std::string& path);
    void onChangeSupplyVoltage(const std::string& path);
    void watchFolder(const std::string& folder, const std::shared_ptr<LocalParameterThreadSync>& update);
    // What a recording takes: a streamed node kind the instrument has, its channel, Add and Remove.
    void initRecordingChoice();
    void fillRecordingSignals();
    void onChangeRecordSignal(const std::string& path);
    void onChangeRecordAdd(const std::string& path);
    void onChangeRecordRemove(const std::string& path);
    std::string chosenRecordNode() const;

    const SessionWatchers watchers_;
    const ConfigRule configRule;
    const std::shared_ptr<SettingsFolderIndex> settingsIndex;
    std::shared_ptr<LocalParameterString> settingsFile;
    std::shared_ptr<LocalParameterString> settingsFileList;
    std::shared_ptr<HTMLObjectSelect> settingsFileSelect;
    std::shared_ptr<LocalParameterString> loadedSettingsFileName;
    std::shared_ptr<LocalParameterThreadSync> settingsUpdate;
    std::shared_ptr<LocalParameterThreadSync> mediaUpdate;
    std::shared_ptr<LocalParameterInt> streamingDriveSel;
    std::shared_ptr<LocalParameterString> streamingDrive;
    std::vector<std::shared_ptr<DirWatcherImplHolder>> dirWatchers;
    std::shared_ptr<LocalParameterBool> publicKeyLoad;
    std::shared_ptr<LocalParameterBool> publicKeyDelete;
    // Why a key request did nothing, shown beside its buttons.
    std::shared_ptr<LocalParameterString> publicKeyMessage;
    std::shared_ptr<LocalParameterInt> timeZone;
    std::shared_ptr<LocalParameterBool> powerAlert;
    std::shared_ptr<LocalParameterDouble> supplyVoltage5V;
    std::shared_ptr<HTMLObjectSelect> recordingDriveSelect;
    std::shared_ptr<LocalParameterString> recordSignal;
    std::shared_ptr<LocalParameterString> recordChannel;
    std::shared_ptr<LocalParameterBool> recordAdd;
    std::shared_ptr<LocalParameterBool> recordRemove;
    std::shared_ptr<LocalParameterString> streamingNodes;
    std::shared_ptr<HTMLObjectSelect> recordSignalSelect;
    std::shared_ptr<HTMLObjectSelect> recordChannelSelect;
    std::vector<RecordingDrive> drives;
};

// Lets templates name "HTMLTabConfig"; once per process.
void registerConfigTabClass();

}  // namespace detail
}  // namespace kelvor
