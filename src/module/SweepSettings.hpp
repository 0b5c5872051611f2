/*
 * Holds what a frequency sweep is set up with, as three groups of plain data without methods. The
 * parameter objects carry the names and values the settings are registered under, the working copy
 * holds most of the same values as plain numbers, flags and strings, and the limits describe the
 * instrument. Nothing here moves a value from one group to another, so a default that stands both
 * in the parameters and in the working copy has to be changed in both places to stay equal.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "module/ModuleParam.hpp"

namespace kelvor {

// The sweep module's working copy of its parameters; belongs to the module thread.
struct SweepSettings {
    std::string device;
    // Starts empty while the `gridnode` parameter starts at "oscs/0/freq", so the two differ until
    // the parameter's value has been carried over.
    std::string gridPath;
    std::string filename;
    double start = 1000.0;
    double stop = 1000000.0;
    int64_t loopcount = 1;
    bool endless = false;
    uint64_t samplecount = 100;
    double settlingTime = 0.0;
    double settlingTc = 5.0;
    double settlingInaccuracy = 0.01;
    bool logMapping = false;
    bool phaseUnwrap = false;
    int64_t scan = 0;
    int64_t order = 0;
    double bandwidth = 0.0;
    double maxBandwidth = 1250000.0;
    bool bandwidthOverlap = false;
    double omegaSuppression = 60.0;
    double averagingTc = 5.0;
    int64_t averagingSample = 1;
    int32_t bandwidthControl = 2;
    // Like `awgTriggerGrid` and `awgTriggerMask`, this has no parameter of the same name in
    // SweepParameters.
    bool logAutoBandwidth = false;
    bool sincFilter = false;
    bool awgControl = false;
    bool awgTriggerGrid = false;
    uint32_t awgTriggerMask = 1024;
};

// What the sweep module reads of its instrument when the device changes.
struct SweepDeviceLimits {
    // One period of a 210 MHz clock, about 4.76 ns.
    double timeBase = 1.0 / 210e6;
    // Twice the clock rate over 2^48: 420e6 / 281474976710656 is about 1.49e-6. The clock period
    // is written out again rather than taken from `timeBase`, so a change of `timeBase` has to be
    // followed by a change here.
    double frequencyResolution = 2.0 / (1.0 / 210e6) / 281474976710656.0;
    int32_t deviceFamily = 1;
    bool kx2 = true;
    double minFrequency = 0.0;
    double maxFrequency = 100000000.0;
    bool negativeFrequencies = false;
    double minTimeConstant = 0.0;
};

// The sweep module's 29 parameters, in the order they are registered.
struct SweepParameters {
    // Copying the struct copies the pointers only: both copies then share the same parameter
    // objects, and a value set through one shows in the other.
    std::shared_ptr<ModuleParamString> device = std::make_shared<ModuleParamString>("device", "");
    std::shared_ptr<ModuleParamString> gridnode = std::make_shared<ModuleParamString>("gridnode", "oscs/0/freq");
    // Null until someone assigns it, unlike the other members, so it has to be set before the
    // parameters are dereferenced.
    std::shared_ptr<ModuleParamString> directory;
    std::shared_ptr<ModuleParamString> filename = std::make_shared<ModuleParamString>("filename", "");
    std::shared_ptr<ModuleParamInt> fileformat = std::make_shared<ModuleParamInt>("fileformat", 0);
    std::shared_ptr<ModuleParamDouble> start = std::make_shared<ModuleParamDouble>("start", 1000.0);
    std::shared_ptr<ModuleParamDouble> stop = std::make_shared<ModuleParamDouble>("stop", 1000000.0);
    std::shared_ptr<ModuleParamInt> loopcount = std::make_shared<ModuleParamInt>("loopcount", 1);
    std::shared_ptr<ModuleParamInt> endless = std::make_shared<ModuleParamInt>("endless", 0);
    std::shared_ptr<ModuleParamInt> samplecount = std::make_shared<ModuleParamInt>("samplecount", 100);
    std::shared_ptr<ModuleParamDouble> settlingTime = std::make_shared<ModuleParamDouble>("settling/time", 0.0);
    std::shared_ptr<ModuleParamDouble> settlingTc = std::make_shared<ModuleParamDouble>("settling/tc", 5.0);
    std::shared_ptr<ModuleParamDouble> settlingInaccuracy =
        std::make_shared<ModuleParamDouble>("settling/inaccuracy", 0.01);
    std::shared_ptr<ModuleParamInt> xmapping = std::make_shared<ModuleParamInt>("xmapping", 0);
    std::shared_ptr<ModuleParamInt> phaseunwrap = std::make_shared<ModuleParamInt>("phaseunwrap", 0);
    std::shared_ptr<ModuleParamInt> scan = std::make_shared<ModuleParamInt>("scan", 0);
    std::shared_ptr<ModuleParamInt> order = std::make_shared<ModuleParamInt>("order", 0);
    std::shared_ptr<ModuleParamDouble> bandwidth = std::make_shared<ModuleParamDouble>("bandwidth", 0.0);
    std::shared_ptr<ModuleParamDouble> maxbandwidth = std::make_shared<ModuleParamDouble>("maxbandwidth", 1250000.0);
    std::shared_ptr<ModuleParamInt> bandwidthoverlap = std::make_shared<ModuleParamInt>("bandwidthoverlap", 0);
    std::shared_ptr<ModuleParamDouble> omegasuppression =
        std::make_shared<ModuleParamDouble>("omegasuppression", 60.0);
    std::shared_ptr<ModuleParamDouble> averagingTc = std::make_shared<ModuleParamDouble>("averaging/tc", 5.0);
    std::shared_ptr<ModuleParamInt> averagingSample = std::make_shared<ModuleParamInt>("averaging/sample", 1);
    std::shared_ptr<ModuleParamInt> bandwidthcontrol = std::make_shared<ModuleParamInt>("bandwidthcontrol", 2);
    std::shared_ptr<ModuleParamInt> sincfilter = std::make_shared<ModuleParamInt>("sincfilter", 0);
    std::shared_ptr<ModuleParamInt> clearhistory = std::make_shared<ModuleParamInt>("clearhistory", 0);
    std::shared_ptr<ModuleParamInt> historylength = std::make_shared<ModuleParamInt>("historylength", 100000);
    // NaN stands for "not known yet" and compares unequal even to itself, so test it with
    // std::isnan and not with ==.
    std::shared_ptr<ModuleParamDouble> remainingtime =
        std::make_shared<ModuleParamDouble>("remainingtime", std::numeric_limits<double>::quiet_NaN());
    std::shared_ptr<ModuleParamInt> awgcontrol = std::make_shared<ModuleParamInt>("awgcontrol", 0);
};

}  // namespace kelvor
