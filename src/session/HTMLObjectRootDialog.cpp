// The session dialog on the page: its element below the root, the frame the whole page carries, and the
// session clock the elements listen to.
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "device/InstrumentTabClasses.hpp"
#include "dialog/DirMonitor.hpp"
#include "dialog/HTMLObjectFileManager.hpp"
#include "dialog/HTMLSessionDialog.hpp"
#include "dialog/HTMLTabConfig.hpp"
#include "figure/HTMLFigureNumerical.hpp"
#include "figure/HTMLFigurePlotter.hpp"
#include "figure/HTMLFigureZoomFFT.hpp"
#include "figure/HTMLFigureSweep.hpp"
#include "figure/HTMLFigureScope.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/HTMLFigureTrigger.hpp"
#include "model/CmdParser.hpp"
#include "model/ConfigRule.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"
#include "plot/HTMLSignalGrouping.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "session/SessionDialogSetup.hpp"
#include "ui/HTMLElementClasses.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

namespace kelvor {
namespace {

constexpr const char* kDialogTemplate = "sessiondialog.xhtml";
constexpr const char* kDialogFormat = "string";
constexpr const char* kTwoSecondTimer = "/local/timers/twosecond";
constexpr const char* kOneSecondTimer = "/local/timers/onesecond";
constexpr const char* kSystemTime = "/local/systemtime";
constexpr const char* kMinFrameRate = "/local/minframerate";
constexpr const char* kAverageFrameRate = "/local/avgframerate";

// The browser sends the dialog's actions under their own words, which the root's table does not name.
constexpr std::array<std::string_view, 9> kDialogActions = {
    "seshsort",   "seshrowsel",    "seshcomment",        "seshfavorite",        "devicerowsel",
    "devicesort", "deviceconnect", "deviceinterfacesel", "devicedataserversel",
};

}  // namespace

// Runs once per process, however many sessions create a dialog. If a registration throws,
// std::call_once leaves the flag unset, so the next call starts again from the first class.
void registerSessionElementClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerFileManagerClass();
        detail::registerSignalGroupingClass();
        impl::registerPlotterFigureClass();
        impl::registerScopeFigureClass();
        impl::registerNumericalFigureClass();
        impl::registerSweeperFigureClass();
        detail::registerPlotMathClass();
        impl::registerZoomFFTFigureClass();
        detail::registerConfigTabClass();
        detail::registerInstrumentTabClasses();
        impl::registerTriggerFigureClass();
    });
}

// May return null: a QOException from the monitor is logged and becomes an empty pointer, which
// the caller must check for. Other exceptions, such as a failed allocation, pass through.
std::unique_ptr<DirMonitor> startDirMonitor() {
    try {
        return std::make_unique<InotifyDirMonitor>();
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << getExceptionMessage(error)
                                 << "; the session dialog does not follow the settings folder.";
        return nullptr;
    }
}

void HTMLObjectRoot::createSessionDialog() {
    if (sessionDialog_) {
        return;
    }
    // Has to come before the dialog is built, so that the element classes are known by the time
    // templates name them.
    registerSessionElementClasses();
    // The frame gets the same id as the element made below, since the dialog's later fragments
    // find their place in the page by id.
    sessionDialogXhtml_ = loadTemplate(context_, kDialogTemplate, {{"id", kSessionDialogId}}, false);
    // Made here rather than by the factory: it shares the page's device check with the device page.
    auto dialog = std::make_shared<HTMLSessionDialog>(kSessionDialogId, kDialogFormat, id, context_.page,
                                                      context_.instrument, context_.watchers, deviceCheck_);
    dialog->init();
    addChild(dialog);
    // Stored last: if the template or init raises, the member stays empty, the other methods here
    // treat the session as having no dialog, and a later call tries again.
    sessionDialog_ = std::move(dialog);
}

// Reached from runCommand for words outside the page table. Both the id and the exact,
// case-sensitive word must match: "seshsort" sent to "seshDialog" runs, while the same word for
// another id is dropped silently.
void HTMLObjectRoot::runSessionDialogAction(CmdParser& command) {
    if (sessionDialog_ && command.id == sessionDialog_->getId() &&
        std::find(kDialogActions.begin(), kDialogActions.end(), command.action) != kDialogActions.end()) {
        sessionDialog_->action(command);
    }
}

void HTMLObjectRoot::renderSessionDialogApart(ResponseChunkList& chunks) {
    if (sessionDialog_) {
        // The chunk is added before the dialog decides whether it has changed, so the list grows
        // by at least one on each call.
        sessionDialog_->renderIfChanged(chunks.addChunk(), chunks);
    }
}

void HTMLObjectRoot::showSessionTimers(const SessionTimers::Due& due) {
    HTMLPathSubscription& table = pathSubscription();
    // Written only where something listens: the paths exist only with their elements.
    if (table.hasCallbacks(kSystemTime)) {
        // Has no due flag, unlike the ticks below: the time is written on every call while
        // something listens.
        table.set(kSystemTime, due.systemTimeUs);
    }
    if (due.oneSecond) {
        if (table.hasCallbacks(kOneSecondTimer)) {
            // The value is the same at every tick, so the write itself is the signal. A write made
            // only on change would tick just once.
            table.set(kOneSecondTimer, int64_t{1});
        }
    }
    // Gated by the dialog itself instead of by hasCallbacks, because this tick is meant for the
    // dialog.
    if (due.twoSecond && sessionDialog_) {
        table.set(kTwoSecondTimer, int64_t{1});
    }
    if (due.frameRates) {
        // Both pairs must have one type for the braced list to compile, so minimum and average
        // have to share theirs. Each path is checked separately, and one rate can be written
        // without the other.
        for (const auto& [path, rate] : {std::pair{kMinFrameRate, due.frameRates->minimum},
                                         std::pair{kAverageFrameRate, due.frameRates->average}}) {
            if (table.hasCallbacks(path)) {
                table.set(path, static_cast<double>(rate));
            }
        }
    }
}

}  // namespace kelvor
