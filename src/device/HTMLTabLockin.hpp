#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::detail {

// The lock-in tab: the page's demodulator rows are the template's controls; the tab adds the values beside
// them that decide what the user may change. Usage marks of oscillators, demodulators and output
// amplitudes, written by the resource locks, make the controls of a held unit read-only (and editable
// again when the holder lets go); each full demodulator's trigger source chooses the options of its edge
// select; on KX2 the PLL enables and the external-reference bit of their demodulators follow each other.
// Everything runs on the session's thread; no field needs a lock.
class HTMLTabLockin : public HTMLFigureBase {
public:
    HTMLTabLockin(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& /*path*/) override { markChanged(); }
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // The rows keep their settings in the instrument.
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    void onChangeOscUsage(const std::string& path);
    void onChangeDemodUsage(const std::string& path);
    void onChangeAmplitudeUsage(const std::string& path);
    void onChangePllEnable(const std::string& path);
    void onChangeTriggerSource(const std::string& path);

private:
    std::string expand(const std::string& pathTemplate, uint64_t unit, uint64_t sigout = 0) const;
    bool kx2() const;
    void setPathReadOnly(const std::string& pathTemplate, uint64_t demod, bool readOnly) const;

    std::vector<std::shared_ptr<LocalParameterInt>> oscUsage;
    std::vector<std::shared_ptr<LocalParameterInt>> demodUsage;
    // [signal output][demodulator]; only the cells of amplitudes the output has are bound.
    std::vector<std::vector<std::shared_ptr<LocalParameterInt>>> amplitudeUsage;
    std::vector<std::shared_ptr<LocalParameterInt>> rateChain;
    std::vector<std::shared_ptr<LocalParameterInt>> tcChain;
    std::vector<std::shared_ptr<LocalParameterInt>> triggerSource;
    std::vector<std::shared_ptr<LocalParameterBool>> pllEnable;
    std::shared_ptr<LocalCallbackProxy> callbackProxy;
};

}  // namespace kelvor::detail
