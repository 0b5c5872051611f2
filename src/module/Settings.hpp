#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

class DAQConnection;
class DAQNodeTree;

// The settings-file format this program writes.
constexpr int kSettingsFormat = 5;

// Puts "settings" with its format and a "head" (revision, time of writing) into the tree; returns
// "settings".
boost::property_tree::ptree& writeSettingsHead(boost::property_tree::ptree& tree, int64_t revision);

namespace Settings {

// The format number of a settings file; 0 when it has none.
int readFormat(const boost::property_tree::ptree& tree);
// The named child below "settings" when the tree has that element, else at the top level; null when
// missing.
const boost::property_tree::ptree* child(const boost::property_tree::ptree& tree, const std::string& name);
void writeDeviceHeader(boost::property_tree::ptree& settings, const std::vector<std::string>& options,
                       const std::string& deviceType, const std::string& serial);

}  // namespace Settings

// Writes the values of the device's nodes under "nodes" of the element, one "node" per value with its
// path and type ("double", "integer" or "string").
void nodeTreeToPtree(boost::property_tree::ptree& element, const DAQNodeTree& tree,
                     const std::string& serial);
// Every settings node of the device ("/" + serial and below) into the tree.
void readDeviceTree(DAQConnection& connection, const std::string& serial, DAQNodeTree& tree);
// Writes the numeric node values under "nodes" of the element into the instrument; nodes of other
// devices are skipped. Returns how many were written.
std::size_t ptreeToDevice(const boost::property_tree::ptree& element, DAQConnection& connection,
                          const std::string& serial);

// Indented UTF-8 XML, written under a temporary name and renamed over the target only when complete;
// QOException naming the file when it cannot be written.
void ptreeToFile(const boost::property_tree::ptree& tree, const std::string& fileName);
// Reads an XML file with comments dropped and texts trimmed; QOException when it cannot be read.
void ptreeFromFile(const std::string& fileName, boost::property_tree::ptree& tree);

}  // namespace kelvor
