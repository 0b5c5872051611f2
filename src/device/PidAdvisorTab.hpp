#pragma once

#include "device/ControlIndex.hpp"
#include "device/PidCoefficients.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvor {
class ModuleRun;
namespace impl {
class SVGPlotBode;
}  // namespace impl
}  // namespace kelvor

namespace kelvor::detail {

// What a tab with a pidAdvisor module of its own ("/module/<id><index>/pidAdvisor", the index ends the id)
// shares with the others: the advisor's life, the gains' time-constant form with its guard, the response the
// user picks (Bode magnitude or phase, impulse, step) in one plot over the advisor's display range, the
// read-only rules of advanced mode, and the settings (the form and the plot). The PID tab and the KX2 PLL
// tab build on it. Runs on the session's thread; no field needs a lock.
class PidAdvisorTab : public HTMLFigureBase {
public:
    ~PidAdvisorTab() override;

    void handleChange(const std::string& path) override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    void downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) override;
    void panPlot(int32_t pixels) override;
    void zoomRectPlot(int32_t start, int32_t width) override;
    void onPlotDoubleClick() override;
    // Only the time-constant form and the plot: the rest is the instrument's or the advisor's.
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    void onChangeShownSignal(const std::string& path);
    void onChangeDisplayRange(const std::string& path);
    void onChangeAdvancedMode(const std::string& path);
    void onChangeBode(const std::string& path);

protected:
    // `tabClassName` names the tab in the log; `placeholderKey` the index's placeholder in path templates
    // ("pid" for "$pid$").
    PidAdvisorTab(std::string figure, std::string tabClassName, std::string placeholderKey,
                  const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, InstrumentServices instrument);

    // False (and logged) when the id ends in no index.
    bool hasValidIndex();
    // "$tab$", "$device$" and the unit's placeholder replaced.
    std::string path(const std::string& text);
    std::string advisorPath();
    // Makes and registers the advisor: a module path binds only once its module is registered.
    void createAdvisor();
    // Binds the response the page shows ("<panel>pidAdvisor/shownsignal", "xunit") and the advisor's display
    // settings.
    void bindResponseView(const std::string& panel);
    // Follows the advisor's Bode result, starts the advisor, makes the plot and shows the chosen response.
    void startAdvisorWithPlot();

    // The gains a shown set stands for in the form of the moment; none, with the form turned off and the user
    // warned, where the time-constant form cannot express gains.
    std::optional<PidGains> storeInForm(const PidShownGains& shown);
    // The form's switch opens once instrument and advisor both have a P and an I; once on, it stays free.
    void updateTcModeAvailability(const PidGains& instrumentGains, const PidGains& moduleGains);

    ControlIndex index;
    std::shared_ptr<ModuleRun> advisor;
    // Bound by the derived tab, to its own path.
    std::shared_ptr<LocalParameterBool> tcMode;

private:
    const std::string className;
    const std::string unitKey;
    std::shared_ptr<LocalParameterInt> shownSignalValue;
    std::shared_ptr<LocalParameterString> xUnit;
    std::shared_ptr<LocalParameterBool> advancedMode;
    std::shared_ptr<LocalParameterDouble> freqStart, freqStop, timeStart, timeStop;
    std::shared_ptr<LocalParameterInt> tfInput, tfOutput;
    std::shared_ptr<LocalCallbackProxy> bodeProxy;
    std::shared_ptr<impl::SVGPlotBode> plot;
};

}  // namespace kelvor::detail
