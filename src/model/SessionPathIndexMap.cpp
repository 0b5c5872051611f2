/*
 * Hands out the path-index map of a configuration key and fills it on demand: an unbuilt map takes
 * its rule from the UI configuration, and its paths from the device's listing and the extra tree
 * paths.
 */
#include "model/SessionPathIndexMap.hpp"

#include "model/ConfigRule.hpp"
#include "model/Device.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "model/UIConfig.hpp"

namespace kelvor {

PathIndexMap& requestPathIndexMap(const InstrumentServices& instrument, const SessionRules& rules,
                                  const std::string& configKey) {
    // A reference into the session's store, so the build below fills the stored map itself.
    PathIndexMap& map = rules.signalProps->getPathIndexMap(configKey);
    if (map.isBuilt()) {
        return map;
    }
    const ConfigRule& rule = rules.uiConfig->getRule(configKey);
    const PathIndexRule indexRule{rule.useSignals, rule.pathMatcher,
                                  rule.element.get<std::string>("index-ref", "")};
    const std::string serial = instrument.device.getSerial();
    map.build(indexRule,
              listIndexMapPaths(instrument.connection, serial, rules.signalProps->extraTreePaths()),
              *rules.signalProps);
    return map;
}

}  // namespace kelvor
