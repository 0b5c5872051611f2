#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "figure/HTMLHistoryList.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace kelvor {

class LocalCallbackProxy;
class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class ModuleRun;
enum class Feature_enum : int;

namespace impl {

// A figure that records with a module of its own ("/module/<id>/<kind>"): Run and Single drive the module's
// run, its progress shows as a percentage, a run that ends by itself releases both buttons, and Save writes
// the module's data under the file name typed. A name that is not one plain name is refused with the reason
// beside the field, and the one before stays. Every member is used under the session's lock.
class HTMLFigureModuleRun : public HTMLFigureBase {
public:
    // Opens and registers the module at the template's path ("$tab$" is the figure's id): QOAPIException
    // when the session makes no modules or the path is taken.
    HTMLFigureModuleRun(std::string name, const char* modulePathTemplate, std::string elementId,
                        std::string format, std::string parentElementId, const PageServices& pageServices,
                        InstrumentServices instrument);
    // Stops the module's thread first.
    ~HTMLFigureModuleRun() override;

    // Executes the module's run, subscribed beforehand by the figure; the progress starts from 0.
    void start() override;
    // Finishes the module's run and drops its subscriptions.
    void stop() override;
    // "/endless" of the module: 1 while "run", 0 for "single"; Save waits for the end of a run.
    void syncRunState() override;
    // Stops a run first.
    void load(const boost::property_tree::ptree& tree, int32_t version) override;
    // The module's results.
    DAQNodeTree* getNodeTree() override;

    const std::string& getModulePath() const { return modulePath; }
    ModuleRun& getModule() const { return *module; }

protected:
    // Binds "/local/<id>/" run, single, save, filename (starting as `defaultFileName`) and progress.
    void bindRunControls(const std::string& defaultFileName);
    // The module's "/directory" follows the session's streaming drive.
    void bindStreamingDirectory();
    // The module works on the figure's device; its thread starts.
    void attachModuleToDevice();
    // The proxy follows, for every unit of the feature on the device, each suffix below the module path
    // ("$device$" and "$index$" filled in), so that the figure hears of every result node it may draw.
    void followModuleResults(LocalCallbackProxy& proxy, Feature_enum feature,
                             std::initializer_list<const char*> suffixes) const;
    // The page's list "<id><listSuffix>", attached to the module's history with its actions at listPath;
    // none, and a warning naming figureLabel, where the page has no such list: the tab works on without.
    std::shared_ptr<detail::HTMLHistoryList> attachHistoryList(const std::string& listSuffix,
                                                               const std::string& listPath,
                                                               const char* figureLabel,
                                                               detail::HTMLHistoryList::NewestEntry newestEntry);
    // Shows the module's share done; a run that has ended releases Run and Single.
    void followModuleProgress();
    bool runsEndlessly() const;
    // Run and Single are not pressed while there is nothing to record.
    void setRunButtonsReadOnly(bool readOnly);

    // Run or Single pressed or released.
    virtual void onChangeRun(const std::string& changedPath);

    const std::string modulePath;
    const std::shared_ptr<ModuleRun> module;

private:
    void onChangeSave(const std::string& path);
    void onChangeFilename(const std::string& path);
    void onChangeStreamingDrive(const std::string& path);
    // A run that waits for a lost data server says so on the page, once per loss.
    void tellConnectionLoss(const std::string& path);

    std::shared_ptr<LocalParameterBool> run, single, saveButton, oneSecond;
    std::shared_ptr<LocalParameterString> fileName, directory, streamingDrive;
    std::shared_ptr<LocalParameterInt> progress;
    // What Save writes under: the last name typed that was one plain name.
    std::string fileNameInForce;
    // The module's connection loss the page was last told of.
    std::string toldConnectionLoss;
};

}  // namespace impl
}  // namespace kelvor
