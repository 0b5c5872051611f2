/*
 * Turns a flat list of node paths into a tree of branches and, when the rule names an index
 * property, a map from entry text to integer. The build tests each lower-case path, or each of its
 * signals, against the rule's expression and files the hits under the root level by level. The
 * index lookups read the map alone, so they find nothing before a build or without an index
 * property. A build clears neither tree nor map, so one object serves one build.
 */
#include "model/PathIndexMap.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "daq/DAQConnection.hpp"
#include "model/SignalProps.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/regex.hpp>
#include <boost/throw_exception.hpp>

namespace kelvor {

namespace {

// Recursive listing of every node below a path, as the instrument's tree browsers ask for it.
constexpr uint32_t kListRecursiveAbsolute = 3;

}  // namespace

TreeBranch& TreeBranch::getMakeBranch(const std::string& path) {
    TreeBranch* branch = this;
    std::size_t start = 0;
    while (start < path.size()) {
        // For the last level find gives npos, which is cut to the path's size; start then passes
        // the end and the loop stops.
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) {
            // Tested only once a piece has text, so that a path without any name still returns a
            // child branch itself.
            if (parent != nullptr) {
                BOOST_THROW_EXCEPTION(QOException("Full path can only be added to the root element"));
            }
            std::string piece = path.substr(start, end - start);
            auto found = branch->children.find(piece);
            if (found == branch->children.end()) {
                std::string childValue = branch->value + "/" + piece;
                // Built in place because a branch cannot be copied or moved; map nodes keep their
                // address, so the parent pointers stay valid as siblings are added.
                found = branch->children.try_emplace(piece, piece, std::move(childValue), branch).first;
            }
            branch = &found->second;
        }
        start = end + 1;
    }
    return *branch;
}

void PathIndexMap::build(const PathIndexRule& rule, const std::vector<std::string>& listedPaths,
                         SignalProps& signalProps) {
    const boost::regex matcher(rule.pathMatcher, boost::regex::perl);
    hasIndexRef_ = !rule.indexRef.empty();
    paths_ = listedPaths;
    for (const auto& listed : listedPaths) {
        // The expression is case-sensitive, so its path part has to be written in lower case to
        // match; signal names keep their case.
        const std::string path = boost::algorithm::to_lower_copy(listed);
        if (rule.useSignals) {
            const auto& signals = signalProps.getNodeProps(path).signalList;
            for (const auto& signal : signals) {
                const std::string entry = path + "." + signal;
                if (boost::regex_match(entry, matcher)) {
                    // The tree takes the signal as one more level, the entry joins it with a dot:
                    // signal "x" of "/dev1/demods/0" becomes the leaf "/dev1/demods/0/x" holding
                    // "/dev1/demods/0.x".
                    addEntry(path + "/" + signal, entry);
                    if (hasIndexRef_) {
                        indexMap_[entry] =
                            static_cast<uint64_t>(signalProps.getPropertyInt({path, signal}, rule.indexRef));
                    }
                }
            }
            // A node with signals is not tried as a plain path, even when none of its signals
            // matched.
            if (!signals.empty()) {
                continue;
            }
        }
        if (boost::regex_match(path, matcher)) {
            addEntry(path, path);
            if (hasIndexRef_) {
                indexMap_[path] =
                    static_cast<uint64_t>(signalProps.getPropertyInt({path, ""}, rule.indexRef));
            }
        }
    }
    built_ = true;
}

void PathIndexMap::addEntry(const std::string& treePath, const std::string& entry) {
    root_.getMakeBranch(treePath).value = entry;
    // Keeps the first match in listing order, which need not be the first in character order.
    if (firstPath_.empty()) {
        firstPath_ = entry;
    }
}

const std::string& PathIndexMap::pathForIndex(uint64_t index) const {
    for (const auto& [entry, entryIndex] : indexMap_) {
        if (entryIndex == index) {
            return entry;
        }
    }
    QO_LOG(logging::error) << "Index " << index << " not found in path-index map, forcing empty path";
    // Static because the result is returned by reference and has to outlive the call.
    static const std::string kNoPath;
    return kNoPath;
}

uint64_t PathIndexMap::indexForPath(const std::string& entry) const {
    const auto found = indexMap_.find(entry);
    if (found == indexMap_.end()) {
        QO_LOG(logging::error) << "Path " << entry << " not found in path-index map, forcing index 0";
        return 0;
    }
    return found->second;
}

std::vector<std::string> listIndexMapPaths(DAQConnection& connection, const std::string& serial,
                                           const std::vector<std::string>& extraTreePaths) {
    std::vector<std::string> paths = connection.listNodes("/" + serial, kListRecursiveAbsolute);
    paths.push_back("/" + serial);
    const auto serverPaths = connection.listNodes("QO", kListRecursiveAbsolute);
    paths.insert(paths.end(), serverPaths.begin(), serverPaths.end());
    paths.insert(paths.end(), extraTreePaths.begin(), extraTreePaths.end());
    return paths;
}

}  // namespace kelvor
