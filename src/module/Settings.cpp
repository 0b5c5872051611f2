#include "module/Settings.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <fstream>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/QuotedPath.hpp"
#include "base/TimeStamp.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "datafile/NodeValues.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

using boost::property_tree::ptree;

ptree& writeSettingsHead(ptree& tree, int64_t revision) {
    ptree& settings = tree.put("settings", "");
    settings.put("<xmlattr>.format", kSettingsFormat);
    settings.put("head.revision", revision);
    settings.put("head.modified", formatLocalTimeNow(false));
    return settings;
}

namespace Settings {

int readFormat(const ptree& tree) {
    return tree.get("settings.<xmlattr>.format", 0);
}

const ptree* child(const ptree& tree, const std::string& name) {
    const auto settings = tree.get_child_optional("settings");
    const auto found = (settings ? *settings : tree).get_child_optional(name);
    return found ? &*found : nullptr;
}

void writeDeviceHeader(ptree& settings, const std::vector<std::string>& options,
                       const std::string& deviceType, const std::string& serial) {
    settings.put("<xmlattr>.deviceType", deviceType);
    settings.put("<xmlattr>.deviceSerial", serial);
    ptree& optionList = settings.put_child("options", ptree());
    for (const std::string& option : options) {
        optionList.add("option", option);
    }
}

}  // namespace Settings

namespace {

bool belongsToDevice(const std::string& path, const std::string& serial) {
    const std::string prefix = "/" + boost::algorithm::to_lower_copy(serial) + "/";
    return boost::algorithm::to_lower_copy(path).rfind(prefix, 0) == 0;
}

}  // namespace

void nodeTreeToPtree(ptree& element, const DAQNodeTree& tree, const std::string& serial) {
    ptree& nodes = element.put_child("nodes", ptree());
    for (const auto& [path, node] : tree) {
        if (!node || !belongsToDevice(path, serial)) {
            continue;
        }
        ptree entry;
        entry.put("<xmlattr>.path", path);
        if (const auto* number = dynamic_cast<const qoData<CoreDouble>*>(node.get())) {
            entry.put("<xmlattr>.type", "double");
            entry.put_value(heldLastValue(*number).value);
        } else if (const auto* integer = dynamic_cast<const qoData<CoreInteger>*>(node.get())) {
            entry.put("<xmlattr>.type", "integer");
            entry.put_value(heldLastValue(*integer).value);
        } else if (const auto* text = dynamic_cast<const qoData<std::string>*>(node.get())) {
            entry.put("<xmlattr>.type", "string");
            entry.put_value(heldLastValue(*text));
        } else {
            continue;
        }
        nodes.add_child("node", entry);
    }
}

void readDeviceTree(DAQConnection& connection, const std::string& serial, DAQNodeTree& tree) {
    // Only what a client may write back belongs into a settings file.
    constexpr int kSettingsOnly = 8;
    connection.get("/" + serial, tree, kSettingsOnly);
}

std::size_t ptreeToDevice(const ptree& element, DAQConnection& connection, const std::string& serial) {
    std::size_t written = 0;
    const auto nodes = element.get_child_optional("nodes");
    if (!nodes) {
        return 0;
    }
    for (const auto& [key, entry] : *nodes) {
        if (key != "node") {
            continue;
        }
        const std::string path = entry.get<std::string>("<xmlattr>.path");
        if (!belongsToDevice(path, serial)) {
            continue;
        }
        const std::string type = entry.get<std::string>("<xmlattr>.type", "");
        try {
            if (type == "double") {
                connection.setDouble(path, entry.get_value<double>());
                ++written;
            } else if (type == "integer") {
                connection.setInt(path, entry.get_value<int64_t>());
                ++written;
            }
        } catch (const QOAPIException& error) {
            // One node the instrument refuses does not keep the others from their values.
            QO_LOG(logging::warning) << "Setting " << path << " not restored: " << error.getMessage();
        }
    }
    return written;
}

void ptreeToFile(const ptree& tree, const std::string& fileName) {
    const std::string temporary = fileName + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            boost::property_tree::write_xml(
                out, tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 2));
            out.flush();
        }
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            BOOST_THROW_EXCEPTION(QOException("Cannot write settings file " + quotedPath(fileName) + "."));
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, fileName, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        BOOST_THROW_EXCEPTION(QOException("Cannot write settings file " + quotedPath(fileName) + "."));
    }
}

void ptreeFromFile(const std::string& fileName, ptree& tree) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        BOOST_THROW_EXCEPTION(QOException("Cannot read settings file " + quotedPath(fileName) + "."));
    }
    try {
        boost::property_tree::read_xml(in, tree,
                                       boost::property_tree::xml_parser::no_comments |
                                           boost::property_tree::xml_parser::trim_whitespace);
    } catch (const boost::property_tree::ptree_error& error) {
        BOOST_THROW_EXCEPTION(
            QOException("Settings file " + quotedPath(fileName) + " is malformed: " + error.what()));
    }
}

}  // namespace kelvor
