#pragma once

#include <optional>
#include <string>

namespace kelvor {

// The unit kinds that feature queries name; the values are fixed.
enum class Feature_enum : int {
    demods = 0,
    alldemods = 1,
    fulldemods = 2,
    extrefs = 3,
    oscs = 4,
    plls = 5,
    awgs = 6,
    awgchs = 7,
    awgsrcs = 8,
    pids = 9,
    sigins = 10,
    currins = 11,
    sigouts = 12,
    amplitudes = 13,
    auxins = 14,
    auxouts = 15,
    mods = 16,
    boxcars = 17,
    pwainputs = 18,
    pwaoutputs = 19,
    aucarts = 20,
    aupolars = 21,
    triggers = 22,
    dios = 23,
    presets = 24,
    imps = 25,
    tamps = 26,
    camps = 27,
    cnts = 28,
};

// The value of a feature name; nothing for an unknown one.
std::optional<Feature_enum> findFeatureEnum(const std::string& name);

// The value of a feature name ("demods", "oscs", ...). An unknown name is logged and raises
// QOAPIException "Unknown device feature.".
Feature_enum getFeatureEnum(const std::string& name);

}  // namespace kelvor
