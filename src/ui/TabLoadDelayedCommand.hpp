#pragma once

#include "model/CmdParser.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

namespace kelvor::detail {

// A command made on the server that loads one saved tab of a row during a later update request.
class TabLoadDelayedCommand : public CmdParser {
public:
    TabLoadDelayedCommand(const std::string& rowId, uint64_t tabPosition, std::string settingsNodeName,
                          boost::property_tree::ptree tabSettings, int32_t settingsVersion)
        : CmdParser("command", rowId, "tabload"),
          position(tabPosition),
          nodeName(std::move(settingsNodeName)),
          settings(std::move(tabSettings)),
          version(settingsVersion) {}

    uint64_t position;
    std::string nodeName;
    boost::property_tree::ptree settings;
    int32_t version;
};

}  // namespace kelvor::detail
