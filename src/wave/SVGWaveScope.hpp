#pragma once

#include "base/PathSignalPair.hpp"
#include "model/Limit.hpp"
#include "wave/DataProcessorWavePNGScope.hpp"
#include "wave/SVGWaveMathBase.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace kelvor {

class LocalParameterInt;
class LocalParameterThreadSync;
class SVGPlotBase;

// One scope channel of a scope plot. On every change of its scope node it feeds the new blocks to its
// processor, posts each finished shot to the processor's worker, takes the points when the worker reports
// through "/local/$wave$/scopeshotprocessed", and draws them into its layer of its group's raster canvas.
// At most one shot is processed and one more waits; a result that a newer shot made stale is dropped.
// Its math results and clamping are published as every wave's. Every call runs on the session's thread;
// the plot outlives its waves.
class SVGWaveScope : public SVGWaveMathBase {
public:
    SVGWaveScope(const std::string& waveId, SVGPlotBase& plot, PathSignalPair signal, const Limit& yLimit,
                 std::chrono::milliseconds stopTimeout = ScopeProcessorThread::kStopTimeout);
    ~SVGWaveScope() override;

    // Binds the math parameters first.
    void init() override;
    // The scope node of the wave changed.
    void handleChange(const std::string& path) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    bool isVisible() const override { return visible; }
    void setVisible(bool shown) override { visible = shown; }
    const Limit& getLimit() const override { return ownLimit; }
    WaveExtents getExtents() const override { return extents; }
    void exportData(std::ostream& out) const override { processor->writeText(out); }
    void setXLimit(const Limit& limit, bool all) override;
    void setYLimit(const Limit& limit, bool all) override;

    // The label and unit of the plot's value axis, which the figure sets for the shown input.
    void takeValueUnit(const Limit& plotY);
    // Hands the plot's x range and the wave's own range to the processor; new limits clear the image.
    void updateLimits();
    // Averaging count, persistence and a reset of the average (which also clears the image).
    void setDisplayMode(int64_t count, bool keepImage, bool reset);
    // A job of this wave is pending: the plot then holds the shot assembly of all its scope waves.
    bool isProcessing() const { return processor->isJobPending(); }
    impl::DataProcessorWavePNGScope& getProcessor() override { return *processor; }
    bool isShotWaiting() const { return shotWaiting; }
    // The plot processes shots otherwise now (time trace or spectrum, the spectrum's window ...): the shot on
    // show is processed again.
    void reprocessShot();
    // Shows the shot that `other`, a wave of the same channel in another view, held.
    void takeHeldShot(SVGWaveScope& other);

protected:
    // The wave draws on the scope plot's value axis, which the figure sets up per input: only a redraw.
    void onSignalUnitChanged() override { markChanged(); }

private:
    void onScopeShotProcessed(const std::string& path);
    void onChangeResamplingMethod(const std::string& path);
    uint32_t channel() const;
    ScopeJobExchange::Notifier notifier() const;

    Limit xLimit;
    Limit ownLimit;
    bool visible = true;
    WaveExtents extents;
    std::shared_ptr<impl::DataProcessorWavePNGScope> processor;
    std::shared_ptr<LocalParameterThreadSync> scopeShotProcessed;
    std::shared_ptr<LocalParameterInt> resamplingMethod;
    int64_t averagingCount = 1;
    bool persistence = false;
    bool shotWaiting = false;
};

}  // namespace kelvor
