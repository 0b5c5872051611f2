/*
 * Ties a figure to a recording module of its own. The constructor opens the module, the bind
 * methods create the page's parameters, and the callbacks of these drive the module: Run and
 * Single pass through followRunButtons of the base to syncRunState, start and stop. In the other
 * direction followModuleProgress brings the module's progress to the page and releases the buttons
 * at the end. start, load and syncRunState use parameters without a check, so bindRunControls has
 * to run before them.
 */
#include "figure/HTMLFigureModuleRun.hpp"

#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "ui/HTMLIdMap.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor::impl {
namespace {

std::shared_ptr<ModuleRun> openModule(const PageServices& pageServices, const std::string& figure,
                                      const std::string& path) {
    const auto modules = pageServices.paths.moduleDirectory();
    if (!modules) {
        // This runs while the figure's members are initialised, so the exception leaves no figure
        // behind and the destructor, which needs a module, does not run.
        BOOST_THROW_EXCEPTION(QOAPIException("The " + figure + " figure needs the session's modules."));
    }
    return modules->createModuleRun(path);
}

}  // namespace

// Members are initialised in the order of their declaration: modulePath stands before module in
// the class, so the path is complete when openModule receives it.
HTMLFigureModuleRun::HTMLFigureModuleRun(std::string name, const char* modulePathTemplate,
                                         std::string elementId, std::string format, std::string parentElementId,
                                         const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureBase(std::move(name), std::move(elementId), std::move(format), std::move(parentElementId),
                     pageServices, instrument),
      modulePath(replaceParams(ReplaceParamMap("tab", getId()), modulePathTemplate)),
      module(openModule(pageServices, getFigureName(), modulePath)) {}

HTMLFigureModuleRun::~HTMLFigureModuleRun() {
    // The module is shared, so dropping this pointer need not destroy it; its thread is therefore
    // stopped explicitly.
    module->stop();
}

void HTMLFigureModuleRun::bindRunControls(const std::string& defaultFileName) {
    using F = HTMLFigureModuleRun;
    const std::string local = "/local/" + getId();
    // Run and Single share one callback, which tells them apart by the end of the changed path.
    createLocalParameter(run, local + "/run", false, &F::onChangeRun);
    createLocalParameter(single, local + "/single", false, &F::onChangeRun);
    createLocalParameter(saveButton, local + "/save", false, &F::onChangeSave);
    // Save has a name to write under even before the user types one.
    fileNameInForce = defaultFileName;
    createLocalParameter(fileName, local + "/filename", defaultFileName, &F::onChangeFilename);
    createLocalParameter(progress, local + "/progress", int64_t{0});
    // A run that lost its data server gets no data, so the loss is looked for on a timer.
    createLocalParameter(oneSecond, "/local/timers/onesecond", false, &F::tellConnectionLoss);
    pathSubscription().setAlwaysNotify("/local/timers/onesecond", true);
}

void HTMLFigureModuleRun::tellConnectionLoss(const std::string& /*path*/) {
    // A figure that is not running counts as having no loss. That clears the remembered text, so
    // the same loss is told again in a later run.
    const std::string loss = isRunning() ? module->connectionLoss() : std::string();
    if (loss == toldConnectionLoss) {
        return;
    }
    toldConnectionLoss = loss;
    if (!loss.empty()) {
        pathSubscription().showUserMessage("The run waits at " + std::to_string(progress->get()) +
                                           " %: the data server was lost (" + loss +
                                           "). It goes on once the data server answers again.");
    }
}

void HTMLFigureModuleRun::bindStreamingDirectory() {
    const std::string dataFolder = page().settings.server.dataPath;
    createLocalParameter(directory, modulePath + "/directory", dataFolder);
    createLocalParameter(streamingDrive, "/local/streamingdrive", dataFolder,
                         &HTMLFigureModuleRun::onChangeStreamingDrive);
}

void HTMLFigureModuleRun::attachModuleToDevice() {
    // The device is set before the thread starts; a module that is already going just gets the
    // device.
    module->set(modulePath + "/device", deviceSerial());
    if (module->stopped()) {
        module->start();
    }
}

void HTMLFigureModuleRun::followModuleResults(LocalCallbackProxy& proxy, Feature_enum feature,
                                              std::initializer_list<const char*> suffixes) const {
    // Two units and three suffixes make six paths; a device without the feature leaves the proxy
    // following nothing.
    for (std::size_t n = 0; n < instrument_.device.featureCount(feature); ++n) {
        ReplaceParamMap placeholders("device", deviceSerial());
        setReplaceParam(placeholders, "index", static_cast<uint64_t>(n));
        for (const char* suffix : suffixes) {
            proxy.follow(replaceParams(placeholders, modulePath + suffix), true);
        }
    }
}

std::shared_ptr<detail::HTMLHistoryList> HTMLFigureModuleRun::attachHistoryList(const std::string& listSuffix,
                                                                                 const std::string& listPath,
                                                                                 const char* figureLabel,
                                                                                 detail::HTMLHistoryList::NewestEntry newestEntry) {
    std::shared_ptr<detail::HTMLHistoryList> list;
    const std::string listId = getId() + listSuffix;
    if (HTMLIdMap* ids = idMap(); ids != nullptr && ids->contains(listId)) {
        // The cast gives null for an element of another type, which then counts as a missing list.
        list = std::dynamic_pointer_cast<detail::HTMLHistoryList>(ids->get(listId));
    }
    if (list) {
        list->attach(module, modulePath + "/history", listPath, modulePath + "/clearhistory",
                     modulePath + "/historylength", newestEntry);
    } else {
        QO_LOG(logging::warning) << figureLabel << " " << getId() << " has no history list";
    }
    return list;
}

DAQNodeTree* HTMLFigureModuleRun::getNodeTree() {
    return &module->getNodeTree();
}

void HTMLFigureModuleRun::start() {
    // If execute throws, the figure is not marked as running and the progress stays as it was.
    module->execute();
    HTMLFigureBase::start();
    progress->setIfChanged(0);
}

void HTMLFigureModuleRun::stop() {
    module->finish();
    HTMLFigureBase::stop();
    // The subscriptions are gone after this and start makes none, so the figure has to subscribe
    // again before its next run.
    module->unsubscribe("*");
}

void HTMLFigureModuleRun::syncRunState() {
    module->set(modulePath + "/endless", int64_t{run->get() ? 1 : 0});
    if (run->get()) {
        saveButton->set(false);
    }
}

void HTMLFigureModuleRun::load(const boost::property_tree::ptree& tree, int32_t version) {
    run->set(false);
    single->set(false);
    HTMLFigureBase::load(tree, version);
}

void HTMLFigureModuleRun::followModuleProgress() {
    // The module's share is trusted no further than a percentage can show.
    const double share = module->progress();
    // The percentage is cut, not rounded: 0.567 shows 56, and 1.7 shows 100. A share that is not a
    // finite number shows 0, since converting NaN to an integer is undefined.
    progress->setIfChanged(std::isfinite(share) ? static_cast<int64_t>(std::clamp(share, 0.0, 1.0) * 100.0) : 0);
    // Releasing stops the figure and clears its running flag, so a module that stays finished does
    // not release the buttons again on the next call.
    if (isRunning() && module->finished()) {
        releaseRunButtons(*run, *single);
    }
}

bool HTMLFigureModuleRun::runsEndlessly() const {
    return run->get();
}

void HTMLFigureModuleRun::setRunButtonsReadOnly(bool readOnly) {
    run->setReadOnlyUI(readOnly);
    single->setReadOnlyUI(readOnly);
}

void HTMLFigureModuleRun::onChangeRun(const std::string& changedPath) {
    followRunButtons(changedPath, *run, *single);
}

void HTMLFigureModuleRun::onChangeSave(const std::string& /*path*/) {
    if (saveButton->get()) {
        // The button springs back before the module saves. A callback set off by this write finds
        // false and does nothing.
        saveButton->set(false);
        module->save(fileNameInForce);
    }
}

void HTMLFigureModuleRun::onChangeFilename(const std::string& /*path*/) {
    // The typed name is copied because the field is set back below, while the message still has to
    // quote it.
    const std::string typed = fileName->get();
    const std::string refusal = fileNameRefusal(typed);
    if (refusal.empty()) {
        fileNameInForce = typed;
        return;
    }
    fileName->set(fileNameInForce);
    fileName->showCorrectionUI("The file name \"" + typed + "\" " + refusal);
}

void HTMLFigureModuleRun::onChangeStreamingDrive(const std::string& /*path*/) {
    directory->set(streamingDrive->get());
}

}  // namespace kelvor::impl
