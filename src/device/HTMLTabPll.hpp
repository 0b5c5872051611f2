#pragma once

#include "device/ControlIndex.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <memory>
#include <string>

namespace kelvor {
class ModuleRun;
namespace impl {
class SVGPlotBode;
}  // namespace impl
}  // namespace kelvor

namespace kelvor::detail {

// One phase-locked loop (the index ends the id): mirrors the loop's instrument nodes, keeps the bandwidth
// display in step with the demodulator's time constant and order, owns a pllAdvisor module under
// "/module/<id><index>/pllAdvisor", copies the loop's settings to the advisor and the advice back ("to
// device"), shows the advisor's response in an amplitude and a phase plot that zoom and pan together, and
// lights the lock lamp from the status word. Runs on the session's thread; no field needs a lock.
class HTMLTabPll : public HTMLFigureBase {
public:
    HTMLTabPll(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLTabPll() override;

    void init() override;
    void handleChange(const std::string& path) override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    void downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) override;
    void zoomPlot(double steps, double position) override;
    void panPlot(int32_t pixels) override;
    void zoomRectPlot(int32_t start, int32_t width) override;
    void onPlotDoubleClick() override;
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    void onChangeStatusFlags(const std::string& path);
    void onChangeOrder(const std::string& path);
    void onChangeTimeConstant(const std::string& path);
    void onChangeBandwidth(const std::string& path);
    void onChangeToAdvisor(const std::string& path);
    void onChangeToDevice(const std::string& path);
    void onChangeZero(const std::string& path);
    void onChangeAdvisorMode(const std::string& path);
    void onChangeBode(const std::string& path);
    void updateReadOnly(const std::string& path);
    // The x buttons of the plot pair ("/local/<id>/<index>/zoominx", ...) act on both plots.
    void onChangeZoomInX(const std::string& path);
    void onChangeHomeX(const std::string& path);
    void onChangeZoomOutX(const std::string& path);
    void onChangeScalingX(const std::string& path);
    void onChangeMappingX(const std::string& path);
    void onChangeCursorModeX(const std::string& path);

private:
    std::string path(const std::string& text);
    void setPlotSignals();
    template <class Apply>
    void onXButton(int64_t value, const Apply& apply);

    ControlIndex index;
    std::shared_ptr<ModuleRun> advisor;
    std::shared_ptr<LocalParameterInt> zoomInX, homeX, zoomOutX, scalingX, mappingX, cursorModeX;
    std::shared_ptr<LocalParameterInt> statusFlags;
    std::shared_ptr<LocalParameterBool> manualCoeff;
    std::shared_ptr<LocalParameterDouble> bandwidth;
    std::shared_ptr<LocalParameterString> qBwLabel;
    std::shared_ptr<LocalParameterBool> locked, toAdvisor, toDevice, enable;
    std::shared_ptr<LocalParameterDouble> rate, center;
    std::shared_ptr<LocalParameterBool> zero;
    std::shared_ptr<LocalParameterDouble> limitUpper, limitLower, p, i, d, dLimitTc;
    std::shared_ptr<LocalParameterInt> demodSelect, oscSelect, order;
    std::shared_ptr<LocalParameterDouble> timeConstant;
    std::shared_ptr<LocalParameterBool> autoBw, lowBw, autoCoeff;
    std::shared_ptr<LocalParameterDouble> setpoint, shift;
    std::shared_ptr<LocalParameterDouble> advP, advI, advD, advTargetBw, advDemodBw, advCenter, advQ;
    std::shared_ptr<LocalParameterInt> advOrder;
    std::shared_ptr<LocalParameterDouble> advRate, advPllBw, advPm, advPmFreq;
    std::shared_ptr<LocalParameterBool> advStable;
    std::shared_ptr<LocalParameterInt> advCalculate;
    std::shared_ptr<LocalParameterBool> advTargetFail;
    std::shared_ptr<LocalParameterInt> advMode;
    std::shared_ptr<LocalCallbackProxy> bodeProxy;
    std::shared_ptr<impl::SVGPlotBode> gainPlot, phasePlot;
};

}  // namespace kelvor::detail
