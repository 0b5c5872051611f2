#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvor {

class Device;
class WebServerProperties;

struct RfmPathProperties {
    std::string display;
    // A whole-path regular expression; empty restricts nothing.
    std::string filter;
    bool readonly = false;
    // The direct children of the path are never listed.
    bool mountpoints = false;
};

// The file manager's settings from a device rule: panes and widths, root folders, path restrictions and
// the preview. Folder placeholders are resolved when read.
struct RfmConfig {
    int32_t layoutType = 0;
    bool lazyLoading = false;
    bool renderFiles = false;
    int64_t initOpenLevel = 0;
    int64_t treeWidth = 0;
    std::vector<std::string> roots;
    std::map<std::string, RfmPathProperties> pathProperties;
    std::string typeMatcher;
    int64_t fileMaxSize = 0;
    int64_t previewWidth = 0;
    int64_t listWidth = 0;

    // Whether the file manager may list the folder path. An invalid filter raises its expression error.
    bool checkMountPoint(const std::string& path) const;
};

RfmConfig readRfmConfig(const boost::property_tree::ptree& element, const Device& device,
                        const WebServerProperties& serverSettings);

// "$settings$", "$data$", "$log$" or "$usb$" at the start (any case) is replaced by the server's folder;
// "..", "./" and "../" are removed first so that the result stays below that folder. Empty for a text
// without a leading placeholder, and for a placeholder whose folder is not set.
std::string resolveFolderPlaceholders(const std::string& path, const WebServerProperties& serverSettings);

}  // namespace kelvor
