#pragma once

#include "plot/PlotOwner.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/PageFigure.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvor {

class LocalParameterBool;
class SVGPlotBase;

// The width a figure keeps for its control panel beside the plot area.
inline constexpr int32_t figureControlPanelWidth = 306;

// The base of every figure and of every tab that carries a plot: a fixed figure name, the figure's main
// plot (a child element; held here only weakly), the run flag and the control-tab selection, and the hooks
// through which plots and run controls reach their figure. Its page saves and loads its settings. Every
// member is used under the session's lock.
class HTMLFigureBase : public HTMLObjectBase, public PlotOwner, public PageFigure {
public:
    HTMLFigureBase(std::string figureName, std::string elementId, std::string format,
                   std::string parentElementId, const PageServices& pageServices,
                   InstrumentServices instrument);

    // Binds "/local/<id>/ctrltabsel".
    void init() override;
    // Every child gets the figure's size less the control panel.
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void pan(int32_t /*x*/, int32_t /*y*/, const std::string& /*draggedId*/, double /*velocity*/,
             bool /*live*/) override {}

    // x zoom of the main plot by 2^(steps/10) around the pixel position.
    virtual void zoomPlot(double steps, double position);
    virtual void panPlot(int32_t /*pixels*/) {}
    virtual void zoomRectPlot(int32_t /*start*/, int32_t /*width*/) {}
    virtual void onPlotDoubleClick() {}
    // The tree the waves read: the session's polled data.
    DAQNodeTree* getNodeTree() override;
    virtual void start() { running = true; }
    virtual void stop() { running = false; }
    virtual void syncRunState() {}

    std::string getOwnerId() const override { return getId(); }

    void save(boost::property_tree::ptree& tree) override;
    // A missing "ctrltabsel" keeps the selection but writes it to its path again.
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // Empty when no plot was set or the plot is gone.
    std::shared_ptr<SVGPlotBase> getPlot() const { return plot.lock(); }
    void setPlot(const std::shared_ptr<SVGPlotBase>& mainPlot) { plot = mainPlot; }
    bool isRunning() const { return running; }
    const std::string& getFigureName() const { return figureName; }

protected:
    // The connected device's serial, as the figure's node paths name it ("dev1001").
    std::string deviceSerial() const;
    // The first option the page's configuration lists for the rule (the signal a figure adds first); none
    // without a configuration or options.
    std::optional<std::string> firstRuleOption(const char* rule) const;

    // Run and Single: the first one pressed starts the figure, releasing the last one stops it, and pressing
    // one while the other runs hands the run over to the one pressed. `changedPath` names the pressed one.
    void followRunButtons(const std::string& changedPath, LocalParameterBool& run, LocalParameterBool& single);
    // A recording that ended by itself releases both buttons and stops the figure.
    void releaseRunButtons(LocalParameterBool& run, LocalParameterBool& single);

    // The connected device, the connection and the poll tree, which the figure and its plots read.
    const InstrumentServices instrument_;

private:
    std::weak_ptr<SVGPlotBase> plot;
    bool running = false;
    const std::string figureName;
    std::shared_ptr<LocalParameterInt> ctrlTabSel;
};

}  // namespace kelvor
