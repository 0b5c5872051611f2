#pragma once

#include "device/ControlIndex.hpp"
#include "model/LocalParameters.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <memory>
#include <string>

namespace kelvor::detail {

// Placed by a page template around the controls of one signal or current input (the index ends the id):
// while an impedance unit holds the input, the input's switches are read-only, and its range and auto
// range too while impedance unit 0 ranges its inputs itself. Renders nothing of its own. Runs on the
// session's thread; no field needs a lock.
class HTMLInputCtrl : public HTMLObjectBase {
public:
    enum class Kind { signal, current };

    HTMLInputCtrl(Kind inputKind, const std::string& elementId, const std::string& format,
                  const std::string& parentElementId, const PageServices& pageServices, const Device& device);

    void init() override;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void save(boost::property_tree::ptree& /*settings*/) override {}
    void load(const boost::property_tree::ptree& /*settings*/, int32_t /*version*/) override {}

    void onChangeUsage(const std::string& path);

private:
    const Kind kind;
    const Device& device_;
    ControlIndex index;
    std::shared_ptr<LocalParameterInt> usage;
    // The automatic input ranging of impedance unit 0; none where the instrument has no such unit.
    std::shared_ptr<LocalParameterInt> inputRange;
};

class HTMLSigInCtrl final : public HTMLInputCtrl {
public:
    HTMLSigInCtrl(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, const Device& device)
        : HTMLInputCtrl(Kind::signal, elementId, format, parentElementId, pageServices, device) {}
};

class HTMLCurrInCtrl final : public HTMLInputCtrl {
public:
    HTMLCurrInCtrl(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                   const PageServices& pageServices, const Device& device)
        : HTMLInputCtrl(Kind::current, elementId, format, parentElementId, pageServices, device) {}
};

}  // namespace kelvor::detail
