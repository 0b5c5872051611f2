/*
 * Builds the names of saved directories and files and checks them. The builders do no checking
 * themselves, so names and paths have to go through the two check functions separately; these
 * return nothing and report a bad value by throwing.
 */
#include "datafile/DataFileNames.hpp"

#include <algorithm>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {
bool isControl(char c) {
    // Where char is signed, UTF-8 bytes from 128 up would be negative and count as control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}
}  // namespace

std::string numberedDirectoryName(const std::string& baseName, uint64_t counter) {
    return baseName + "_" + (boost::format("%03d") % counter).str();
}

std::string numberedFileName(const std::string& name, uint64_t counter, const std::string& extension) {
    return name + (boost::format("_%05d.%s") % counter % extension).str();
}

std::string nodePathToName(const std::string& path) {
    // Trimming comes first; otherwise "/dev8/demods/" would end up as "_dev8_demods_".
    std::string name = boost::algorithm::trim_copy_if(path, [](char c) { return c == '/'; });
    boost::algorithm::replace_all(name, "/", "_");
    return name;
}

void checkSavePathLength(const std::string& path) {
    // size() counts bytes, so a UTF-8 letter may count more than once. Exactly 260 still passes.
    if (path.size() > kMaxSavePathLength) {
        BOOST_THROW_EXCEPTION(QOAPIException("Too long path string '" + path + "'."));
    }
}

void checkSaveNames(const std::string& directory, const std::string& baseName) {
    const bool baseOk = !baseName.empty() && baseName != "." && baseName != ".." &&
                        std::none_of(baseName.begin(), baseName.end(),
                                     [](char c) { return isControl(c) || c == '/' || c == '\\'; });
    if (!baseOk) {
        BOOST_THROW_EXCEPTION(QOException("Illegal base name '" + baseName + "' for saved files."));
    }
    if (directory.empty() || std::any_of(directory.begin(), directory.end(), isControl)) {
        BOOST_THROW_EXCEPTION(QOException("Illegal directory '" + directory + "' for saved files."));
    }
}

}  // namespace kelvor
