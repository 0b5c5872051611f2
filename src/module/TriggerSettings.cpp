/*
 * Builds the parameter objects of one trigger and derives its re-arm thresholds. The small helpers
 * put the trigger's index in front of each name, so several triggers can be registered side by
 * side.
 */
#include "module/TriggerSettings.hpp"

namespace kelvor {

namespace {

std::shared_ptr<ModuleParamInt> makeInt(uint64_t index, const char* name, int64_t value) {
    return std::make_shared<ModuleParamInt>(std::to_string(index) + "/" + name, value);
}
std::shared_ptr<ModuleParamDouble> makeDouble(uint64_t index, const char* name, double value) {
    return std::make_shared<ModuleParamDouble>(std::to_string(index) + "/" + name, value);
}
std::shared_ptr<ModuleParamString> makeString(uint64_t index, const char* name) {
    return std::make_shared<ModuleParamString>(std::to_string(index) + "/" + name, "");
}

}  // namespace

// Index 2 turns "holdoff/time" into "2/holdoff/time". The defaults repeat those of
// TriggerSettings, so change both together.
TriggerParams::TriggerParams(uint64_t index)
    : triggerNode(makeString(index, "triggernode")),
      path(makeString(index, "path")),
      source(makeInt(index, "source", 2)),
      type(makeInt(index, "type", 1)),
      edge(makeInt(index, "edge", 1)),
      count(makeInt(index, "count", 1)),
      level(makeDouble(index, "level", 0.0)),
      hysteresis(makeDouble(index, "hysteresis", 0.0)),
      findLevel(makeInt(index, "findlevel", 0)),
      holdoffCount(makeInt(index, "holdoff/count", 0)),
      holdoffTime(makeDouble(index, "holdoff/time", 0.2)),
      delay(makeDouble(index, "delay", -0.001)),
      duration(makeDouble(index, "duration", 0.01)),
      bandwidth(makeDouble(index, "bandwidth", 0.0)),
      bits(makeInt(index, "bits", 1)),
      bitMask(makeInt(index, "bitmask", 1)),
      hwTrigSource(makeInt(index, "hwtrigsource", 4)),
      retrigger(makeInt(index, "retrigger", 0)),
      pulseMin(makeDouble(index, "pulse/min", 0.0)),
      pulseMax(makeDouble(index, "pulse/max", 0.0)),
      eventCountMode(makeInt(index, "eventcount/mode", 1)),
      gridCols(makeInt(index, "grid/cols", 1000)),
      gridRows(makeInt(index, "grid/rows", 1)),
      gridMode(makeInt(index, "grid/mode", 0)),
      gridOperation(makeInt(index, "grid/operation", 0)),
      gridRepetitions(makeInt(index, "grid/repetitions", 1)),
      gridDirection(makeInt(index, "grid/direction", 0)) {}

// Reads `edge` as it stands now, so set `edge` first and call this again whenever it changes. Bit
// 1 selects the lower threshold and bit 2 the upper: a hysteresis of 0.1 gives -0.1 and 0 for edge
// 1, 0 and 0.1 for edge 2, and -0.1 and 0.1 for edge 3. The level is not included in either
// threshold.
void TriggerSettings::setHysteresis(double value) {
    hysteresis = value;
    lowerThreshold = (edge & 1) != 0 ? -hysteresis : 0.0;
    upperThreshold = (edge & 2) != 0 ? hysteresis : 0.0;
}

}  // namespace kelvor
