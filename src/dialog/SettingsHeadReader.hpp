#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

namespace kelvor {

// Bytes a settings file's prolog and head may take before its head is no longer read.
inline constexpr std::size_t kMaxSettingsHeadBytes = 256 * 1024;

// What a list of settings files needs of one file: the name of its root element and, for a "settings"
// root, its "head" element when it is the root's first child.
struct SettingsFileHead {
    std::string root;
    std::optional<boost::property_tree::ptree> head;
};

// Reads the file only up to the root's start tag, or to the end of its head: the device and UI parts
// behind it stay unread. Raises std::runtime_error (or the XML parser's error for a malformed head)
// when the file ends or breaks before that point. A head larger than the limit is left out.
SettingsFileHead readSettingsHead(std::istream& in);

}  // namespace kelvor
