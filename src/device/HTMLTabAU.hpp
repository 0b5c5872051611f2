#pragma once

#include "device/ControlIndex.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <memory>
#include <string>

namespace kelvor {
class HTMLObjectSelect;
}  // namespace kelvor

namespace kelvor::detail {

// What tells the cartesian and the polar arithmetic unit tabs apart.
struct AUKindNames {
    const char* figureName;   // "AUCart"
    const char* className;    // in messages
    const char* branch;       // "aucarts": the node and "/local/" branch
    const char* idWord;       // "aucart": the channel selects' ids and the column path
    bool roundShareToNearest; // the cartesian units' share of columns rounds to nearest, the polar's down
};

// One arithmetic unit (the index ends the id): the sign between its operands by its mode (+, a divide line,
// x), each operand's channel select (id + idWord + "channel0"/"channel1") offered the units of the
// operand's signal, and whether the unit gets a column of its own at this width.
// Runs on the session's thread; no field needs a lock.
class HTMLTabAU : public HTMLFigureBase {
public:
    static constexpr int32_t kWidthPerUnit = 412;
    static constexpr int32_t kColumnWidth = 436;

    HTMLTabAU(const AUKindNames& kind, const std::string& elementId, const std::string& format,
              const std::string& parentElementId, const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& path) override;
    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*tree*/) override {}
    void load(const boost::property_tree::ptree& /*tree*/, int32_t /*version*/) override {}

    void onChangeMode(const std::string& path);
    void onChangeOperand(const std::string& path);

private:
    const AUKindNames& kind_;
    ControlIndex index_;
    std::shared_ptr<LocalParameterInt> mode_;
    std::shared_ptr<HTMLObjectSelect> channelSelect_[2];
    std::shared_ptr<LocalParameterInt> operand_[2];
    std::shared_ptr<LocalParameterString> opSign_;
    std::shared_ptr<LocalCallbackProxy> divideLine_;
    std::shared_ptr<LocalParameterBool> dynamicLayout_;
    std::shared_ptr<LocalParameterInt> column_;
};

extern const AUKindNames kAUCartNames;
extern const AUKindNames kAUPolarNames;

class HTMLTabAUCart : public HTMLTabAU {
public:
    HTMLTabAUCart(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, InstrumentServices instrument)
        : HTMLTabAU(kAUCartNames, elementId, format, parentElementId, pageServices, instrument) {}
};

class HTMLTabAUPolar : public HTMLTabAU {
public:
    HTMLTabAUPolar(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                   const PageServices& pageServices, InstrumentServices instrument)
        : HTMLTabAU(kAUPolarNames, elementId, format, parentElementId, pageServices, instrument) {}
};

}  // namespace kelvor::detail
