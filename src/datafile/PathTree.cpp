/*
 * Turns slash-separated node paths into a tree whose fields hold indexed lists of children.
 * place() parses a path, walks or creates the branches through at(), and stores the node where the
 * walk ends. Once all nodes are placed, moveValuesBesideFields() pushes values that sit beside
 * fields one level down. Collisions raise an exception instead of overwriting a node.
 */
#include "datafile/PathTree.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "base/Exception.hpp"

namespace kelvor {

std::deque<PathElement> parseNodePath(const std::string& path) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, path, boost::algorithm::is_any_of("/"));
    std::deque<PathElement> result;
    uint64_t pendingIndex = 0;
    bool endsWithNumber = false;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        const bool numeric =
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numeric) {
            const auto parsed = std::from_chars(part.data(), part.data() + part.size(), pendingIndex);
            // On overflow from_chars reports an error and leaves pendingIndex as it was, so the
            // limit test alone would miss a number too long for 64 bits. 65535 is accepted, 65536
            // refused.
            if (parsed.ec != std::errc() || pendingIndex > PathTreeLimits::kMaxIndex) {
                BOOST_THROW_EXCEPTION(QOException("Path index " + part + " in '" + path +
                                                  "' is above the largest index " +
                                                  std::to_string(PathTreeLimits::kMaxIndex) + "."));
            }
            endsWithNumber = true;
            continue;
        }
        result.emplace_back(part, pendingIndex);
        // An index applies to one name only; names without a number before them get 0.
        pendingIndex = 0;
        endsWithNumber = false;
    }
    if (endsWithNumber) {
        result.emplace_back("value", pendingIndex);
    }
    return result;
}

void PathTree::place(const std::string& path, qoNodePtr node) {
    PathTree& reached = at(parseNodePath(path));
    if (reached.value) {
        BOOST_THROW_EXCEPTION(QOException("Nodes '" + reached.valuePath + "' and '" + path +
                                          "' reach the same place in the file, which can hold only one."));
    }
    reached.value = std::move(node);
    reached.valuePath = path;
}

void PathTree::moveValuesBesideFields() {
    // Children are settled first, so a value moved down from this level is not moved again by the
    // recursion.
    for (auto& [name, children] : fields) {
        for (PathTree& child : children) {
            child.moveValuesBesideFields();
        }
    }
    if (!value || fields.empty()) {
        return;
    }
    // The lookup creates the field when it is absent, and a new list needs one element before
    // front() may be used. An existing element 0 is usable if it is only a filler without value or
    // fields.
    std::vector<PathTree>& slot = fields["value"];
    if (slot.empty()) {
        slot.resize(1);
    }
    PathTree& target = slot.front();
    if (target.value || !target.fields.empty()) {
        BOOST_THROW_EXCEPTION(QOException("Node '" + valuePath +
                                          "' has nodes below it, and the field 'value' that would hold it "
                                          "in the file is taken."));
    }
    target.value = std::move(value);
    target.valuePath = std::move(valuePath);
    valuePath.clear();
}

PathTree& PathTree::at(const std::deque<PathElement>& path) {
    PathTree* node = this;
    for (const auto& [name, index] : path) {
        auto& children = node->fields[name];
        // Index 2 in an empty list makes three children, the first two empty. The resize may
        // relocate siblings, so the pointer is taken afterwards.
        if (children.size() <= index) {
            children.resize(index + 1);
        }
        node = &children[index];
    }
    return *node;
}

}  // namespace kelvor
