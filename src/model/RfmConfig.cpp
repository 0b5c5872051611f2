/*
 * Reads the file manager's settings from a rule element and decides which folder paths may be
 * listed. The reader walks the child elements by name, passes over roots and path rules meant for
 * other devices, and resolves folder placeholders on the way. The path rules are stored under
 * their resolved folder, and the later listing check compares a path with those keys. Elements
 * with other names are ignored, and settings without an element keep their defaults.
 */
#include "model/RfmConfig.hpp"

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/ConfigRule.hpp"
#include "model/DeviceMatcher.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <charconv>
#include <filesystem>

namespace kelvor {

namespace {

using boost::property_tree::ptree;

// The whole text, blanks around it allowed, as a signed 32-bit number; 0 when unreadable.
int64_t readInteger(const std::string& text) {
    // from_chars accepts no leading blanks and stops at the first foreign character, hence the
    // trimming and the test of the end: " 250 " gives 250, while "250px" and the too large
    // "3000000000" give 0.
    const std::string trimmed = boost::trim_copy(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    return error == std::errc() && end == trimmed.data() + trimmed.size() ? value : 0;
}

int64_t widthOf(const ptree& element) {
    return readInteger(element.get<std::string>("<xmlattr>.width", ""));
}

bool isDirectory(const std::string& path) {
    // With an error code, a folder that is missing or cannot be examined counts as no directory
    // instead of raising.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string resolveFolderPlaceholders(const std::string& path, const WebServerProperties& serverSettings) {
    const std::pair<const char*, const std::string*> folders[] = {{"$settings$", &serverSettings.settingPath},
                                                                  {"$data$", &serverSettings.dataPath},
                                                                  {"$log$", &serverSettings.logPath},
                                                                  {"$usb$", &serverSettings.mediaPath}};
    bool placed = false;
    for (const auto& [placeholder, folder] : folders) {
        placed = placed || boost::istarts_with(path, placeholder);
    }
    if (!placed) {
        return "";
    }
    std::string resolved = path;
    // The order matters: with "./" erased first, "$data$/../x" would become "$data$/.x", whereas
    // erasing "../" first gives "$data$/x". The last pass takes the double dots that are left or
    // that the earlier passes joined.
    boost::erase_all(resolved, "../");
    boost::erase_all(resolved, "./");
    boost::erase_all(resolved, "..");
    // The leading placeholder only admits the path; a further one later in the text is replaced as
    // well, and one unset folder among them empties the whole result.
    for (const auto& [placeholder, folder] : folders) {
        if (!boost::contains(resolved, placeholder)) {
            continue;
        }
        // An empty folder would leave the rest of the path to name a folder from the file-system root.
        if (folder->empty()) {
            return "";
        }
        boost::replace_all(resolved, placeholder, std::filesystem::path(*folder).string());
    }
    return resolved;
}

RfmConfig readRfmConfig(const ptree& element, const Device& device,
                        const WebServerProperties& serverSettings) {
    RfmConfig config;
    for (const auto& [name, child] : element) {
        if (name == "layout-type") {
            const int64_t layout = readInteger(child.data());
            // Numbers other than 0 and 1 select layout 2, but unreadable text has already become 0
            // and so selects layout 0.
            config.layoutType = layout == 0 || layout == 1 ? static_cast<int32_t>(layout) : 2;
        } else if (name == "tree") {
            config.treeWidth = widthOf(child);
            for (const auto& [treeName, treeChild] : child) {
                if (treeName == "init-open-level") {
                    config.initOpenLevel = readInteger(treeChild.data());
                } else if (treeName == "lazy-loading") {
                    config.lazyLoading = readConfigFlag(treeChild);
                } else if (treeName == "render-files") {
                    config.renderFiles = readConfigFlag(treeChild);
                } else if (treeName == "roots") {
                    for (const auto& [rootName, root] : treeChild) {
                        if (rootName != "root" || !elementMatchesDevice(root, device)) {
                            continue;
                        }
                        const std::string resolved = resolveFolderPlaceholders(root.data(), serverSettings);
                        // Existence is tested when the settings are read: a folder created
                        // afterwards is not among the roots until they are read again.
                        if (!resolved.empty() && isDirectory(resolved)) {
                            config.roots.push_back(resolved);
                        }
                    }
                }
            }
        } else if (name == "list") {
            config.listWidth = widthOf(child);
        } else if (name == "preview") {
            config.previewWidth = widthOf(child);
            for (const auto& [previewName, previewChild] : child) {
                if (previewName == "type-matcher") {
                    config.typeMatcher = previewChild.data();
                } else if (previewName == "file-maxsize") {
                    config.fileMaxSize = readInteger(previewChild.data());
                }
            }
        } else if (name == "path-properties") {
            for (const auto& [pathName, path] : child) {
                if (pathName != "path" || !elementMatchesDevice(path, device)) {
                    continue;
                }
                RfmPathProperties properties;
                properties.display = path.get<std::string>("<xmlattr>.display", "");
                // The filter goes through the same resolver, so it has to begin with a folder
                // placeholder; other text resolves to empty and restricts nothing.
                properties.filter =
                    resolveFolderPlaceholders(path.get<std::string>("<xmlattr>.filter", ""), serverSettings);
                // Only the exact text "true" sets these two flags; "True" or "1" leaves them off.
                properties.readonly = path.get<std::string>("<xmlattr>.readonly", "") == "true";
                properties.mountpoints = path.get<std::string>("<xmlattr>.mountpoints", "") == "true";
                // When two matching elements resolve to the same folder, emplace keeps the first
                // and drops the second.
                config.pathProperties.emplace(resolveFolderPlaceholders(path.data(), serverSettings),
                                              properties);
            }
        }
    }
    return config;
}

// Each rule whose folder is a prefix of the path, ignoring case, has to agree, and the first
// refusal decides. A rule's own folder is not restricted by that rule, and a path under no rule is
// allowed. Rules without a filter are skipped whole, so the mountpoints flag works only beside a
// filter.
bool RfmConfig::checkMountPoint(const std::string& path) const {
    for (const auto& [key, properties] : pathProperties) {
        if (properties.filter.empty() || path == key || !boost::istarts_with(path, key)) {
            continue;
        }
        // The expression is compiled here, so an invalid filter raises only once a path below its
        // folder is checked.
        if (!boost::regex_match(path, boost::regex(properties.filter))) {
            return false;
        }
        // With the key "/media", "/media/a" is refused because its parent is the key, while
        // "/media/a/b" has the parent "/media/a" and passes this test.
        if (properties.mountpoints &&
            std::filesystem::path(path).parent_path() == std::filesystem::path(key)) {
            QO_LOG(logging::warning) << "Ignoring non-mountpoint " << path << " from " << key;
            return false;
        }
    }
    return true;
}

}  // namespace kelvor
