/*
 * Keeps parsed XML trees in memory by path and returns a copy to the caller. A read takes the
 * file's size and time, asks find for an entry with the same stamp and flags, and parses and
 * stores on a miss. The mutex covers just the map, so two threads that miss together both parse,
 * and the later store stays.
 */
#include "ui/TemplateCache.hpp"

#include "base/BoundedMarkup.hpp"
#include "ui/TemplateLimits.hpp"

namespace kelvor {

boost::property_tree::ptree TemplateCache::read(const std::string& path, int flags) {
    std::error_code error;
    // Taken before the parse: a file edited meanwhile is stored under its older stamp, so a later
    // read that sees the new one parses again.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    const std::filesystem::file_time_type changed =
        error ? std::filesystem::file_time_type() : std::filesystem::last_write_time(path, error);
    if (error) {
        // The reader says what is wrong with the file.
        boost::property_tree::ptree tree;
        readBoundedXmlFile(path, tree, flags, TemplateLimits::file);
        return tree;
    }
    if (const auto tree = find(path, size, changed, flags)) {
        return *tree;
    }
    auto tree = std::make_shared<boost::property_tree::ptree>();
    readBoundedXmlFile(path, *tree, flags, TemplateLimits::file);
    std::lock_guard lock(mutex_);
    // Trees that find has already handed out outlive the clearing through their shared pointers.
    if (entries_.size() >= TemplateLimits::cachedFiles) {
        entries_.clear();
    }
    entries_[path] = Entry{size, changed, flags, tree};
    return *tree;
}

std::shared_ptr<const boost::property_tree::ptree> TemplateCache::find(const std::string& path, std::uintmax_t size,
                                                                       std::filesystem::file_time_type changed,
                                                                       int flags) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->second.size != size || found->second.changed != changed ||
        found->second.flags != flags) {
        return nullptr;
    }
    return found->second.tree;
}

}  // namespace kelvor
