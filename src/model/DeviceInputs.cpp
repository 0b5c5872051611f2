/*
 * Turns what a detected device reports into two plain values: its identity (type and options), and
 * a model for unit calculations with serial, type, family, feature counts and some capabilities of
 * single instances. The device is only read. The lists in the model are filled in the order in
 * which the device gives its instances, so a position in a list identifies the instance.
 */
#include "model/DeviceInputs.hpp"

#include "model/Device.hpp"

namespace kelvor {

namespace {

DeviceFamily familyOf(const Device& device) {
    if (device.isFamily(device_family::kx2)) {
        return DeviceFamily::kx2;
    }
    if (device.isFamily(device_family::jxr)) {
        return DeviceFamily::jxr;
    }
    if (device.isFamily(device_family::rq)) {
        return DeviceFamily::rq;
    }
    return DeviceFamily::other;
}

uint32_t countOf(const Device& device, Feature_enum feature) {
    return static_cast<uint32_t>(device.featureCount(feature));
}

}  // namespace

DeviceIdentity deviceIdentityOf(const Device& device) {
    // Held in a local because begin and end must come from the same container, which two separate
    // calls might not give.
    const auto options = device.getOptions();
    return {device.getDeviceType(), {options.begin(), options.end()}};
}

UnitDeviceModel unitDeviceModelOf(const Device& device) {
    UnitDeviceModel model;
    model.serial = device.getSerial();
    model.deviceType = device.getDeviceType();
    model.family = familyOf(device);
    model.sigins = countOf(device, Feature_enum::sigins);
    model.currins = countOf(device, Feature_enum::currins);
    model.triggers = countOf(device, Feature_enum::triggers);
    model.auxouts = countOf(device, Feature_enum::auxouts);
    model.pwainputs = countOf(device, Feature_enum::pwainputs);
    model.boxcars = countOf(device, Feature_enum::boxcars);
    model.pwaoutputs = countOf(device, Feature_enum::pwaoutputs);
    model.pids = countOf(device, Feature_enum::pids);
    model.aucarts = countOf(device, Feature_enum::aucarts);
    model.aupolars = countOf(device, Feature_enum::aupolars);
    model.imps = countOf(device, Feature_enum::imps);
    // A demodulator without the capability still gets an entry, so that list positions stay
    // demodulator positions: no capability on the first and 1 on the second gives {nullopt, 1}.
    for (const auto& demod : device.getFeatureCaps(Feature_enum::alldemods)) {
        model.demodFixedInputs.push_back(
            demod.hasCap("adcselect")
                ? std::optional<int64_t>(static_cast<int64_t>(demod.getCap("adcselect")))
                : std::nullopt);
    }
    for (const auto& auxin : device.getFeatureCaps(Feature_enum::auxins)) {
        model.auxinChannels.push_back(static_cast<uint32_t>(auxin.getCap("auxinchannels")));
    }
    // Entry i belongs to external reference i.
    for (std::size_t i = 0; i < device.externalReferenceCount(); ++i) {
        model.extrefDemods.push_back(device.extRefGetFeature("extrefdemod", i));
    }
    return model;
}

}  // namespace kelvor
