#include "model/SessionPathIndexMap.hpp"

#include "model/ConfigRule.hpp"
#include "model/Device.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalProps.hpp"
#include "model/UIConfig.hpp"

namespace kelvor {

PathIndexMap& requestPathIndexMap(SessionContext& context, const std::string& configKey) {
    PathIndexMap& map = context.signalProps->getPathIndexMap(configKey);
    if (map.isBuilt()) {
        return map;
    }
    const ConfigRule& rule = context.uiConfig->getRule(configKey);
    const PathIndexRule indexRule{rule.useSignals, rule.pathMatcher,
                                  rule.element.get<std::string>("index-ref", "")};
    const std::string serial = context.device != nullptr ? context.device->getSerial() : std::string();
    map.build(indexRule,
              listIndexMapPaths(*context.connection, serial, context.signalProps->extraTreePaths()),
              *context.signalProps);
    return map;
}

}  // namespace kelvor
