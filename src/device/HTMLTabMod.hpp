#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::detail {

// The modulation units: per unit a carrier and two sidebands, each with its oscillator, the frequency the
// page shows and enters for that oscillator, the frequency of the demodulator that serves it (the unit's
// demodulators "moddemod" + channel), a phase-zero button and its filter shown as time constant or
// bandwidth. The mode decides which sideband controls apply and whether the index or the FM peak
// deviation is entered; a held carrier oscillator locks the carrier's frequency. Binds every unit at
// once. Runs on the session's thread; no field needs a lock.
class HTMLTabMod : public HTMLFigureBase {
public:
    static constexpr std::size_t kChannels = 3;  // carrier, sideband 0, sideband 1

    HTMLTabMod(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& path) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    // A channel's callbacks find the channel in the changed path.
    void onChangeMode(const std::string& path);
    void onChangeFreqDevEnable(const std::string& path);
    void onChangeOscSelect(const std::string& path);
    void onChangeChannelFreq(const std::string& path);
    void onChangeOscFreq(const std::string& path);
    void onChangeOscUsage(const std::string& path);
    void onChangeDemodFreq(const std::string& path);
    void onChangePhaseZero(const std::string& path);
    void onChangeFilter(const std::string& path);
    void onChangeTcLocal(const std::string& path);
    void onChangeTcBw(const std::string& path);

    // The page value of an instrument time constant; raises for an unknown display selection.
    double setLocalTcBwNEP(uint64_t unit, double value, int64_t order) const;

private:
    struct Channel {
        std::shared_ptr<LocalParameterInt> oscSelect;
        // An entry of the frequency made before the instrument told the oscillator.
        std::optional<double> waitingFreq;
        std::shared_ptr<LocalParameterDouble> freq;       // the page's, of the selected oscillator
        std::shared_ptr<LocalParameterDouble> demodFreq;  // of the serving demodulator
        std::shared_ptr<LocalParameterBool> phaseZero;
        std::shared_ptr<LocalParameterDouble> tcLocal;
        std::shared_ptr<LocalParameterInt> order;
        std::shared_ptr<LocalParameterDouble> tc;
    };
    struct Unit {
        std::shared_ptr<LocalParameterInt> mode, sideband0Mode, sideband1Mode;
        std::array<Channel, kChannels> channels;
        std::shared_ptr<LocalParameterInt> sideband1Harmonic;
        std::shared_ptr<LocalParameterDouble> sideband1PhaseShift;
        std::shared_ptr<LocalParameterInt> sideband1InputSelect;
        std::shared_ptr<LocalParameterInt> tcBw;
        std::shared_ptr<LocalParameterDouble> modIndex;
        std::shared_ptr<LocalParameterString> sideband0Label, sideband1Label;
        std::shared_ptr<LocalParameterDouble> sideband0Amplitude, sideband1Amplitude;
        std::shared_ptr<LocalParameterBool> sideband1Enable;
        std::shared_ptr<LocalParameterDouble> freqDev;
        std::shared_ptr<LocalParameterBool> freqDevEnable;
        std::shared_ptr<LocalParameterString> freqDevEnableLabel;
    };

    void bindUnit(uint64_t m);
    bool oscSelectReported(const Channel& channel) const;
    uint64_t firstDemod(uint64_t m) const;
    void updatePeakMode(uint64_t m);
    void updateCarrierFreqReadOnly(uint64_t m, uint64_t osc);
    void showFilter(uint64_t m, std::size_t channel);
    std::string carrierFreqPath(uint64_t m) const;

    std::vector<std::shared_ptr<LocalParameterBool>> phaseAuto;
    std::vector<std::shared_ptr<LocalParameterDouble>> oscFreq;
    std::vector<std::shared_ptr<LocalParameterInt>> oscUsage;
    std::vector<Unit> units;
    std::vector<std::shared_ptr<LocalParameterDouble>> demodFreq;
};

}  // namespace kelvor::detail
