#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kelvor {

// Parsed template files, for every session of the server: a tab's build reads the same few files once for
// each unit of the instrument, and a parse costs more than a copy of its tree. A file is parsed again once its
// size or time of change differs, so an edited template is read as it now stands.
class TemplateCache {
public:
    // The file's tree, read as readBoundedXmlFile reads it (and raising as it does).
    boost::property_tree::ptree read(const std::string& path, int flags);

private:
    // The tree read before, while the file is as it was then; null otherwise. Copied outside the lock: the
    // tree itself never changes.
    std::shared_ptr<const boost::property_tree::ptree> find(const std::string& path, std::uintmax_t size,
                                                            std::filesystem::file_time_type changed, int flags);

    struct Entry {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type changed;
        int flags = 0;
        std::shared_ptr<const boost::property_tree::ptree> tree;
    };

    std::mutex mutex_;
    // Guarded by mutex_.
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kelvor
