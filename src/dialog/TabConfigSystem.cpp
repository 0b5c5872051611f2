// The Config tab's instrument housekeeping: SSH key requests, the time zone and the KX2 power alert.
#include "dialog/HTMLTabConfig.hpp"

#include "base/Logging.hpp"
#include "model/HTMLPathSubscription.hpp"

#include <regex>

namespace kelvor {

namespace {

constexpr int64_t kNoTimeZone = -200;
constexpr double kLowestSupplyVolts = 4.8;

}  // namespace

int64_t parseTimeZone(const std::string& text) {
    if (text == "CET") {
        return kNoTimeZone;
    }
    static const std::regex utcOffset("UTC([+-][0-9])+");
    try {
        std::smatch match;
        if (std::regex_match(text, match, utcOffset)) {
            return std::stoll(match[1].str());
        }
    } catch (const std::exception&) {
    }
    return kNoTimeZone;
}

namespace detail {

// This server holds no keys of the instrument: a request is refused in the log and beside the buttons, and
// its flag stays as the page set it.
void HTMLTabConfig::onChangePublicKeyRequest(const std::string& path) {
    if (pathSubscription().getInt(path) != 0) {
        const std::string refusal = "SSH Key operations only available on RQ local WebServer";
        QO_LOG(logging::warning) << refusal;
        publicKeyMessage->setIfChanged(refusal);
    }
}

void HTMLTabConfig::onChangeSupplyVoltage(const std::string& /*path*/) {
    powerAlert->setIfChanged(supplyVoltage5V->get() < kLowestSupplyVolts);
}

}  // namespace detail
}  // namespace kelvor
