#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "module/ModuleParam.hpp"

namespace kelvor {

// One trigger found in the trigger signal: device ticks and the trigger word of the triggering sample.
struct TriggerEvent {
    int64_t timeStamp = 0;
    uint32_t triggerBits = 0;
};

// The module parameters of one trigger, registered in this order ("0/path", "0/source" and
// "0/hwtrigsource" as deprecated).
struct TriggerParams {
    explicit TriggerParams(uint64_t index);

    std::shared_ptr<ModuleParamString> triggerNode;
    std::shared_ptr<ModuleParamString> path;
    std::shared_ptr<ModuleParamInt> source;
    std::shared_ptr<ModuleParamInt> type;
    std::shared_ptr<ModuleParamInt> edge;
    std::shared_ptr<ModuleParamInt> count;
    std::shared_ptr<ModuleParamDouble> level;
    std::shared_ptr<ModuleParamDouble> hysteresis;
    std::shared_ptr<ModuleParamInt> findLevel;
    std::shared_ptr<ModuleParamInt> holdoffCount;
    std::shared_ptr<ModuleParamDouble> holdoffTime;
    std::shared_ptr<ModuleParamDouble> delay;
    std::shared_ptr<ModuleParamDouble> duration;
    std::shared_ptr<ModuleParamDouble> bandwidth;
    std::shared_ptr<ModuleParamInt> bits;
    std::shared_ptr<ModuleParamInt> bitMask;
    std::shared_ptr<ModuleParamInt> hwTrigSource;
    std::shared_ptr<ModuleParamInt> retrigger;
    std::shared_ptr<ModuleParamDouble> pulseMin;
    std::shared_ptr<ModuleParamDouble> pulseMax;
    std::shared_ptr<ModuleParamInt> eventCountMode;
    std::shared_ptr<ModuleParamInt> gridCols;
    std::shared_ptr<ModuleParamInt> gridRows;
    std::shared_ptr<ModuleParamInt> gridMode;
    std::shared_ptr<ModuleParamInt> gridOperation;
    std::shared_ptr<ModuleParamInt> gridRepetitions;
    std::shared_ptr<ModuleParamInt> gridDirection;
};

// The working settings of one trigger. The module thread writes them at the start of a turn and the
// trigger objects read them live, in the same thread, so no lock guards them.
struct TriggerSettings {
    explicit TriggerSettings(uint64_t triggerIndex = 0) : index(triggerIndex) {}

    // Also derives the thresholds the edge kinds re-arm at.
    void setHysteresis(double value);

    uint64_t index = 0;
    std::string triggerNode;
    std::string path;
    // Lower case; polled paths are compared with it.
    std::string nodePath;
    int64_t type = 1;
    int64_t edge = 1;
    int64_t source = 2;
    int64_t eventCountMode = 1;
    int64_t count = 1;
    double level = 0.0;
    double hysteresis = 0.0;
    double lowerThreshold = 0.0;
    double upperThreshold = 0.0;
    bool findLevel = false;
    int64_t holdoffCount = 0;
    double holdoffTime = 0.2;
    double delay = -0.001;
    double duration = 0.01;
    double bandwidth = 0.0;
    int64_t bits = 1;
    uint32_t bitMask = 1;
    int64_t hwTrigSource = 4;
    bool retrigger = false;
    double pulseMin = 0.0;
    double pulseMax = 0.0;
    bool endless = false;
    int32_t gridMode = 0;
    int32_t gridOperation = 0;
    int32_t gridCols = 1000;
    int32_t gridRows = 1;
    int32_t gridRepetitions = 1;
    int32_t gridDirection = 0;
    uint64_t chunkCount = 0;
    std::deque<TriggerEvent> eventQueue;
};

}  // namespace kelvor
