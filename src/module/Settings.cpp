/*
 * Saves an instrument's settable nodes as an XML settings file and loads such a file back into an
 * instrument. On the way out, readDeviceSettings fills a node tree, nodeTreeToPtree turns it into
 * a property tree and ptreeToFile writes it; on the way in, readSettingsFile parses the file,
 * findSection picks a section and checkDevice sends its values. Both ways must form the same keys
 * from an instrument path: nodeTreeToPtree does so when saving and settingsKey when loading, so a
 * change in one needs the same change in the other.
 */
#include "module/Settings.hpp"

#include "base/BoundedMarkup.hpp"
#include "module/SettingsFileLimits.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/regex.hpp>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "datafile/SafeFile.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

using boost::property_tree::ptree;

namespace {

// Only what a client may write back belongs into a settings file.
constexpr int kSettingsNodes = 8;
// Every settable leaf node, absolute paths.
constexpr uint32_t kSettableLeaves = 15;

ptree::path_type keyPath(const std::string& key) {
    return ptree::path_type(key, '.');
}

// The 17 digits used for files bring a double back unchanged: 0.1 becomes 0.10000000000000001. Log
// messages use 6.
std::string doubleText(double value, int precision) {
    std::ostringstream text;
    text.precision(precision);
    text << value;
    return text.str();
}

// NaN stands for no usable number, and checkDevice skips it. The text must be used up to its end:
// 1.5 is taken, while 1.5V stops at the V and gives NaN, as does an empty text.
double parseWholeDouble(const std::string& text) {
    if (text.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() ? value : std::numeric_limits<double>::quiet_NaN();
}

std::string readText(DAQConnection& connection, const std::string& path) {
    std::vector<unsigned char> bytes;
    connection.getByte(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Builds the alternatives for the nodes to switch off from the device's options. On KX2 types the
// PLL and PID options each add their own nodes; on other types PID alone adds both groups.
std::string controlNodePattern(const std::string& deviceType, const std::set<std::string>& options) {
    std::string pattern = ".*/SIGOUTS/.*/AUTORANGE|.*/EXTREFS/.*/ENABLE";
    if (boost::algorithm::istarts_with(deviceType, "KX2")) {
        if (options.count("PLL") != 0) {
            pattern += "|.*/PLLS/.*/ENABLE|.*/PLLS/.*/AUTOCOEFF|.*/PLLS/.*/AUTOBW";
        }
        if (options.count("PID") != 0) {
            pattern += "|.*/PIDS/.*/ENABLE";
        }
    } else if (options.count("PID") != 0) {
        pattern += "|.*/PIDS/.*/ENABLE|.*/PLLS/.*/ENABLE|.*/PLLS/.*/AUTOCOEFF|.*/PLLS/.*/AUTOBW";
    }
    if (options.count("IA") != 0) {
        pattern += "|.*/IMPS/.*/ENABLE";
    }
    return pattern;
}

// Differences are only logged, and loading goes on. A header attribute that is missing counts as a
// difference too.
void warnAboutHeader(const ptree& section, const std::string& id, const std::string& deviceType,
                     const std::set<std::string>& options) {
    const std::string savedType = section.get("<xmlattr>.deviceType", std::string("<unknown>"));
    if (savedType != deviceType) {
        QO_LOG(logging::warning) << "Current device type '" << deviceType
                                 << "' does not match the one saved in the settings file: '" << savedType
                                 << "'";
    }
    const std::string savedSerial = section.get("<xmlattr>.deviceSerial", std::string("<unknown>"));
    if (savedSerial != id) {
        QO_LOG(logging::warning) << "Current device serial '" << id
                                 << "' differs from the one saved in the settings file: '" << savedSerial
                                 << "'";
    }
    // A file without an option list has nothing to compare.
    const auto savedOptions = section.get_child_optional("options");
    if (!savedOptions) {
        return;
    }
    for (const auto& [key, option] : *savedOptions) {
        const std::string name = option.data();
        if (options.count(name) == 0 && name.find("DEMOD") == std::string::npos &&
            name.find("PLL") == std::string::npos && name != "KX2TA" && name != "KX2CA") {
            QO_LOG(logging::warning) << "Current device does not have the option '" << name
                                     << "' which is present in the settings file";
        }
    }
}

// The key of an instrument path below "nodes": "/dev1/sigouts/0/range" gives "sigouts.ch0.range".
std::string settingsKey(const std::string& path, const std::string& id) {
    // The id must be in lower case, because the path is lowered first and the prefix is then
    // matched with case. The prefix is removed before the slashes become dots, since it is looked
    // for with its slashes.
    std::string key = boost::algorithm::to_lower_copy(path);
    boost::algorithm::replace_first(key, "/" + id + "/", "");
    boost::algorithm::replace_all(key, "/", ".");
    // An index after a dot becomes "ch<index>". No static pattern: a load that runs while the program exits
    // would meet it destroyed.
    std::string channelKey;
    channelKey.reserve(key.size() + 8);
    for (std::size_t i = 0; i < key.size(); ++i) {
        channelKey += key[i];
        // An XML element name cannot begin with a digit, hence the prefix: demods.12.rate becomes
        // demods.ch12.rate.
        if (key[i] == '.' && i + 1 < key.size() && std::isdigit(static_cast<unsigned char>(key[i + 1])) != 0) {
            channelKey += "ch";
        }
    }
    return channelKey;
}

// Files of an earlier version of this program hold one "node" element per path, its text the value.
std::map<std::string, std::string> earlierLayoutValues(const ptree& nodes, const std::string& id) {
    std::map<std::string, std::string> values;
    for (const auto& [name, node] : nodes) {
        if (name == "node") {
            if (const auto path = node.get_optional<std::string>("<xmlattr>.path")) {
                // Keys go through settingsKey so that checkDevice can look up both layouts with
                // one key. If a path occurs twice, the later value stays.
                values[settingsKey(*path, id)] = node.data();
            }
        }
    }
    return values;
}

}  // namespace

ptree& writeSettingsHead(ptree& tree, int64_t revision) {
    // add_child appends even if the name exists already, so the tree should come without a
    // settings element. The returned reference points into the tree and lives no longer than it.
    ptree& settings = tree.add_child("settings", ptree());
    settings.put("<xmlattr>.format", kSettingsFormat);
    settings.put("head.revision", revision);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    settings.put("head.modified", static_cast<int64_t>(now.count()));
    return settings;
}

void nodeTreeToPtree(ptree& section, const DAQNodeTree& tree, const std::string& id) {
    for (const auto& [path, node] : tree) {
        if (!node) {
            continue;
        }
        std::vector<std::string> pieces;
        boost::algorithm::split(
            pieces, path, [](char c) { return c == '/'; }, boost::algorithm::token_compress_on);
        // The path /dev1/sigouts/0/range splits into an empty piece, dev1, sigouts, 0 and range,
        // so the device is piece 1; nodes of other devices are left out.
        if (pieces.size() >= 2 && pieces[1] != id) {
            continue;
        }
        std::string key = "nodes";
        bool appended = false;
        for (const std::string& piece : pieces) {
            // Skips the leading empty piece and the device id, but only before the first piece
            // that is kept: the path above gives nodes.sigouts.ch0.range.
            if (!appended && (piece.empty() || piece == id)) {
                continue;
            }
            key += '.';
            if (std::isdigit(static_cast<unsigned char>(piece.front())) != 0) {
                key += "ch";
            }
            key += piece;
            appended = true;
        }
        section.put(keyPath(key), doubleText(node->getLastDouble(), 17));
    }
}

void ptreeToFile(const ptree& tree, const std::string& fileName) {
    // The whole text is built in memory first, so an error while formatting leaves the old file
    // untouched.
    std::ostringstream text;
    boost::property_tree::write_xml(text, tree,
                                    boost::property_tree::xml_writer_make_settings<std::string>(' ', 2));
    try {
        replaceFileContents(fileName, text.str());
    } catch (const QOException& error) {
        QO_LOG(logging::error) << error.getMessage();
        BOOST_THROW_EXCEPTION(QOException("Unable to write to file " + fileName + ": " + error.getMessage()));
    }
}

void ptreeFromFile(const std::string& fileName, ptree& tree) {
    if (!std::ifstream(fileName, std::ios::binary)) {
        BOOST_THROW_EXCEPTION(QOException("Cannot read settings file " + fileName + "."));
    }
    try {
        // Trimming matters because ptreeToFile indents with two spaces, which would otherwise be
        // read back as element text.
        readBoundedXmlFile(
            fileName, tree,
            boost::property_tree::xml_parser::no_comments | boost::property_tree::xml_parser::trim_whitespace,
            SettingsFileLimits::file);
    } catch (const boost::property_tree::file_parser_error& error) {
        BOOST_THROW_EXCEPTION(
            QOException("Settings file " + fileName + " is refused: " + markupErrorReason(error) + "."));
    }
}

namespace Settings {

// Also accepts a tree without the settings element and then looks the key up from the top. The
// result points into the tree, so it is valid only while that node stays there; a missing section
// gives null.
const ptree* findSection(const ptree& tree, const std::string& key) {
    const auto settings = tree.find("settings");
    const ptree& parent = settings == tree.not_found() ? tree : settings->second;
    const auto found = parent.get_child_optional(keyPath(key));
    return found ? &*found : nullptr;
}

ptree* findSection(ptree& tree, const std::string& key) {
    return const_cast<ptree*>(findSection(static_cast<const ptree&>(tree), key));
}

int readFormat(const ptree& tree) {
    const auto settings = tree.find("settings");
    if (settings == tree.not_found()) {
        // An empty tree reads as 1, a filled one without the settings element as 0. A missing or
        // unreadable attribute gives 1.
        return tree.empty() ? 1 : 0;
    }
    return settings->second.get("<xmlattr>.format", 1);
}

void readSettingsFile(ptree& tree, const std::string& fileName) {
    std::error_code error;
    const auto status = std::filesystem::status(fileName, error);
    // Asked before the error code, which may be set for a missing file as well. A missing file is
    // no error here and leaves the tree as it was.
    if (status.type() == std::filesystem::file_type::not_found) {
        return;
    }
    if (error) {
        throw std::filesystem::filesystem_error("Settings file status", fileName, error);
    }
    try {
        // Parsed into a tree of its own and swapped in at the end, so a refused file leaves the
        // caller's values as they were.
        ptree read;
        ptreeFromFile(fileName, read);
        tree.swap(read);
    } catch (const QOException& failure) {
        QO_LOG(logging::error) << "Error during settings read-out (ignored): "
                               << getExceptionMessage(failure);
    } catch (const std::exception& failure) {
        QO_LOG(logging::error) << "Error reading settings: " << failure.what();
    }
}

std::string readDeviceType(DAQConnection& connection, const std::string& id) {
    return readText(connection, "/" + id + "/features/devtype");
}

std::set<std::string> readDeviceOptions(DAQConnection& connection, const std::string& id) {
    std::vector<std::string> lines;
    const std::string text = readText(connection, "/" + id + "/features/options");
    boost::algorithm::split(lines, text, [](char c) { return c == '\n'; });
    return {lines.begin(), lines.end()};
}

void readDeviceSettings(DAQConnection& connection, DAQNodeTree& tree, const std::string& id) {
    connection.sync();
    connection.get("/" + id, tree, kSettingsNodes);
}

void writeDeviceHeader(ptree& section, const std::set<std::string>& options, const std::string& deviceType,
                       const std::string& id) {
    section.put("<xmlattr>.deviceType", deviceType);
    section.put("<xmlattr>.deviceSerial", id);
    // put_child replaces an older list; the loop needs add, because put would overwrite the same
    // option element each time.
    ptree& list = section.put_child("options", ptree());
    for (const std::string& option : options) {
        list.add("option", option);
    }
}

void disableControlNodes(const std::vector<std::string>& paths, DAQConnection& connection,
                         const std::string& deviceType, const std::set<std::string>& options) {
    const boost::regex pattern(controlNodePattern(deviceType, options),
                               boost::regex::perl | boost::regex::icase);
    for (const std::string& path : paths) {
        if (boost::regex_match(path, pattern)) {
            connection.setInt(path, 0);
        }
    }
}

// Loads a saved section into the device rather than only checking it. The loop runs over the
// device's own nodes, so saved values for nodes it lacks are passed over. A null section, as
// findSection returns for an unknown key, throws before anything is sent.
void checkDevice(DAQConnection& connection, const ptree* section, const std::string& id) {
    if (section == nullptr) {
        BOOST_THROW_EXCEPTION(QOAPIException("No device settings to load."));
    }
    const std::string deviceType = readDeviceType(connection, id);
    const std::set<std::string> options = readDeviceOptions(connection, id);
    warnAboutHeader(*section, id, deviceType, options);
    const std::vector<std::string> paths = connection.listNodes("/" + id, kSettableLeaves);
    // Switched off before the saved values go out; a control node with a saved value gets it back
    // in the loop below.
    disableControlNodes(paths, connection, deviceType, options);
    const ptree& nodes = section->get_child("nodes");
    const std::map<std::string, std::string> earlier = earlierLayoutValues(nodes, id);
    for (const std::string& path : paths) {
        const std::string key = settingsKey(path, id);
        std::string text;
        // The current layout wins; the earlier one is asked only for a key it lacks.
        if (const auto found = nodes.get_child_optional(keyPath(key))) {
            text = found->data();
        } else if (const auto value = earlier.find(key); value != earlier.end()) {
            text = value->second;
        } else {
            QO_LOG(logging::warning) << "Path '" << key << "' not found in settings file.";
            continue;
        }
        const double value = parseWholeDouble(text);
        if (std::isnan(value)) {
            continue;
        }
        // A refused value costs one node, and the loop goes on with the next. Exceptions of other
        // types end the load.
        try {
            connection.setDouble(path, value);
        } catch (const QOAPIException&) {
            QO_LOG(logging::warning) << "Error setting the value '" << doubleText(value, 6)
                                     << "' to the path '" << path << "' - ignored.";
        }
    }
    connection.sync();
}

}  // namespace Settings

}  // namespace kelvor
