#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kelvor {

class DAQConnection;
class DAQNodeTree;

// The settings-file format this program writes.
constexpr int kSettingsFormat = 5;

// Appends a new "settings" element (format 5, "head" with the revision and the time of writing in
// seconds since 1970) to the tree's top level and returns it.
boost::property_tree::ptree& writeSettingsHead(boost::property_tree::ptree& tree, int64_t revision);

// Writes every node of the instrument from the node tree under "nodes" of the section, one element per
// path component ("sigouts/0/range" at nodes.sigouts.ch0.range), values with 17 significant digits.
void nodeTreeToPtree(boost::property_tree::ptree& section, const DAQNodeTree& tree, const std::string& id);

// Indented UTF-8 XML, written under a temporary name of its own and renamed over the target only when
// complete (writers of one file take turns); QOException "Unable to write to file <name>: <reason>" when
// it cannot be written.
void ptreeToFile(const boost::property_tree::ptree& tree, const std::string& fileName);
// Reads an XML file with comments dropped and texts trimmed; QOException when it cannot be read.
void ptreeFromFile(const std::string& fileName, boost::property_tree::ptree& tree);

namespace Settings {

// The section below the first top-level "settings" element, or below the top level in files without one;
// null when missing.
const boost::property_tree::ptree* findSection(const boost::property_tree::ptree& tree,
                                               const std::string& key);
boost::property_tree::ptree* findSection(boost::property_tree::ptree& tree, const std::string& key);
// The "format" attribute of "settings" (1 when missing); without "settings" 1 for an empty tree, else 0
// (a file of user-interface settings only).
int readFormat(const boost::property_tree::ptree& tree);
// Replaces the tree by the file's content when the file exists; errors of reading and parsing are logged
// and leave the tree as it was.
void readSettingsFile(boost::property_tree::ptree& tree, const std::string& fileName);

std::string readDeviceType(DAQConnection& connection, const std::string& id);
// The option lines of "features/options", empty ones kept.
std::set<std::string> readDeviceOptions(DAQConnection& connection, const std::string& id);
// Every settings node of the instrument, after a sync.
void readDeviceSettings(DAQConnection& connection, DAQNodeTree& tree, const std::string& id);
void writeDeviceHeader(boost::property_tree::ptree& section, const std::set<std::string>& options,
                       const std::string& deviceType, const std::string& id);
// Writes 0 to the listed automatic-ranging, external-reference, PLL, PID and impedance enables the
// instrument has, so that they stay off while the other values are written.
void disableControlNodes(const std::vector<std::string>& paths, DAQConnection& connection,
                         const std::string& deviceType, const std::set<std::string>& options);
// Writes the section's values into every settable node of the instrument. Differences of type, id and
// options and every node that is missing or refused are warned about and passed over; a section without
// "nodes" raises. Both layouts are read: one element per path component, and the earlier one "node"
// element per path.
void checkDevice(DAQConnection& connection, const boost::property_tree::ptree* section,
                 const std::string& id);

}  // namespace Settings

}  // namespace kelvor
