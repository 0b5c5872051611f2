/*
 * Locks the page's controls of one signal or current input while an impedance unit uses it. init()
 * takes the input's number from the element id and subscribes to the input's usage mask; each
 * change of that mask runs onChangeUsage, which sets or lifts the read-only state of the matching
 * paths in the page's subscription table. The kind chosen at construction decides which paths are
 * concerned.
 */
#include "device/HTMLInputCtrl.hpp"

#include "base/Logging.hpp"
#include "device/ResourceLockBase.hpp"
#include "model/Device.hpp"
#include "node/PathIndex.hpp"

namespace kelvor::detail {

HTMLInputCtrl::HTMLInputCtrl(Kind inputKind, const std::string& elementId, const std::string& format,
                             const std::string& parentElementId, const PageServices& pageServices,
                             const Device& device)
    : HTMLObjectBase(elementId, format, parentElementId, pageServices), kind(inputKind), device_(device) {}

void HTMLInputCtrl::init() {
    const int32_t input = index.of(getId());
    // Without an index nothing is subscribed, so the control stays inert.
    if (input < 0) {
        QO_LOG(logging::warning) << "Illegal index for sigout control extracted from id.";
        return;
    }
    const std::string device = "/" + device_.getSerial();
    // Impedance unit 0 exists where the instrument has the option; a current input only there.
    if (kind == Kind::current || device_.hasOption("IA")) {
        createLocalParameter(inputRange, device + "/imps/0/auto/inputrange", int64_t{0});
    }
    const std::string unit = kind == Kind::signal ? "/sigins/" : "/currins/";
    createLocalParameter(usage, "/local" + device + unit + std::to_string(input) + "/usage", int64_t{0},
                         &HTMLInputCtrl::onChangeUsage);
}

void HTMLInputCtrl::onChangeUsage(const std::string& path) {
    // In "/local/<serial>/sigins/<n>/usage" the input number is level 3, counting from 0.
    const uint64_t input = extractIndexFromPathLevel(path, 3);
    if (static_cast<int64_t>(input) != index.of(getId())) {
        return;
    }
    const bool held = (usage->get() & static_cast<int64_t>(kImpedanceLockBit)) != 0;
    // inputRange is null without the option, so it is tested before it is read.
    const bool ranged = held && inputRange && inputRange->get() != 0;
    const std::string base = "/" + device_.getSerial() + (kind == Kind::signal ? "/sigins/" : "/currins/") +
                             std::to_string(input);
    HTMLPathSubscription& table = page().paths;
    if (kind == Kind::signal) {
        for (const char* control : {"/imp50", "/ac", "/diff"}) {
            // Written for both states, so the same call unlocks the switches when the impedance
            // unit lets go.
            table.setReadOnlyUI(base + control, held);
        }
        table.setReadOnlyUI(base + "/range", ranged);
        // On KX2 the page's auto range is the device page's own switch.
        table.setReadOnlyUI(device_.isFamily(device_family::kx2)
                                ? "/local/sigins/" + std::to_string(input) + "/auto"
                                : base + "/autorange",
                            ranged);
        return;
    }
    // The range paths of a current input are locked on this family alone; on others the call
    // changes nothing.
    if (device_.isFamily(device_family::rq)) {
        table.setReadOnlyUI(base + "/range", ranged);
        table.setReadOnlyUI(base + "/autorange", ranged);
    }
}

}  // namespace kelvor::detail
