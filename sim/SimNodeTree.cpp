/*
 * Stores nodes in a map ordered by path components and keeps a hash index from the same keys to
 * the same nodes. Paths from callers are brought to one spelling first, and the two containers
 * change together, so a pointer taken from the index leads to a live map element. Because the
 * order compares component by component, a branch and everything below it form one unbroken run.
 * Removal, branch lookup and listing rely on that: they seek to the start of the run and stop at
 * the first path outside it.
 */
#include "sim/SimNodeTree.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kelvor {

namespace {

// ASCII digits only, so "-1", "1a" and the empty text count as names.
bool isNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers first (by value), then names (byte-wise): a total order, so the map stays consistent.
int compareComponents(std::string_view a, std::string_view b) {
    const bool numberA = isNumber(a);
    const bool numberB = isNumber(b);
    // A number and a name are never compared as text: the number goes first.
    if (numberA != numberB) {
        return numberA ? -1 : 1;
    }
    if (numberA) {
        // Values are compared without converting them, so no length of digits can overflow: after
        // the leading zeros go, the shorter text is the smaller number, and equal lengths compare
        // digit by digit. "007" against "10" becomes "7" against "10" and comes first. A text of
        // zeros trims to nothing and sorts lowest.
        auto trimmed = [](std::string_view n) {
            const auto first = n.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view{} : n.substr(first);
        };
        const auto ta = trimmed(a);
        const auto tb = trimmed(b);
        if (ta.size() != tb.size()) {
            return ta.size() < tb.size() ? -1 : 1;
        }
        if (int c = ta.compare(tb); c != 0) {
            return c;
        }
    }
    // Numbers of equal value reach this too: "01" and "1" differ as text, so they stay two
    // distinct keys.
    return a.compare(b);
}

// The next component of a path from `at` on, which moves past it; empty at the end.
std::string_view nextComponent(std::string_view path, std::size_t& at) {
    // Skips a whole run of slashes, which is why "/a//b" and "/a/b" yield the same components.
    while (at < path.size() && path[at] == '/') {
        ++at;
    }
    const auto end = std::min(path.find('/', at), path.size());
    const auto part = path.substr(at, end - at);
    at = end;
    return part;
}

// The parts are views into `path`, whose text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (auto part = nextComponent(path, at); !part.empty(); part = nextComponent(path, at)) {
        parts.push_back(part);
    }
    return parts;
}

// '*' matches any run of characters inside one component.
bool globMatch(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    // Tries every split, the empty one included. For "d*s" on "demods", the star faces "emods" and
    // succeeds once it has skipped four characters and "s" is left.
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (globMatch(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && pattern.front() == text.front() && globMatch(pattern.substr(1), text.substr(1));
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// Compares text, so both paths must be normalised. The slash test after the base keeps
// "/demods/10" from counting as below "/demods/1". A base is not below itself, except for the
// root, which accepts any path.
bool isBelow(std::string_view path, std::string_view base) {
    if (base == "/") {
        return true;
    }
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

// What normalisePath gives back unchanged.
bool isNormalised(std::string_view path) {
    return !path.empty() && path.front() == '/' && (path.size() == 1 || path.back() != '/') &&
           std::none_of(path.begin(), path.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// Every lookup of the tree compares paths: they are walked in place, with no list of their components.
bool NaturalPathLess::operator()(std::string_view a, std::string_view b) const {
    std::size_t atA = 0;
    std::size_t atB = 0;
    for (;;) {
        const auto partA = nextComponent(a, atA);
        const auto partB = nextComponent(b, atB);
        // The path that runs out first is the smaller one, so a branch comes directly before its
        // contents; two that end together are equal.
        if (partA.empty() || partB.empty()) {
            return partA.empty() && !partB.empty();
        }
        if (int c = compareComponents(partA, partB); c != 0) {
            return c < 0;
        }
    }
}

// Adds a missing leading slash, so "Demods/0/" becomes "/demods/0" and empty text becomes "/".
// Doubled slashes inside the path stay.
std::string normalisePath(std::string_view path) {
    std::string result;
    result.reserve(path.size() + 1);
    if (path.empty() || path.front() != '/') {
        result += '/';
    }
    for (char c : path) {
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

SimNode& SimNodeTree::add(SimNode node) {
    node.path = normalisePath(node.path);
    // The tree's order takes "/a//b" for "/a/b": the index holds the key the tree keeps, once.
    const auto entry = nodes_.try_emplace(node.path).first;
    // Assigns into the existing map element, so a pointer handed out earlier for this path stays
    // valid and sees the new node.
    entry->second = std::move(node);
    byPath_[entry->first] = &entry->second;
    return entry->second;
}

void SimNodeTree::removeBelow(std::string_view prefix) {
    const auto base = normalisePath(prefix);
    for (auto it = nodes_.lower_bound(base);
         it != nodes_.end() && (it->first == base || isBelow(it->first, base));) {
        // The index entry goes first: its key is read from the map element that the next line
        // destroys.
        byPath_.erase(it->first);
        it = nodes_.erase(it);
    }
}

SimNode* SimNodeTree::find(std::string_view path) {
    return const_cast<SimNode*>(std::as_const(*this).find(path));
}

const SimNode* SimNodeTree::find(std::string_view path) const {
    // The instruments' own lookups name their paths as kept: looked up without a copy (a copy of each under
    // the sanitizers cost the simulator a tenth of its time).
    std::string copy;
    // `copy` is declared outside this expression because `key` may view its text for the rest of
    // the method.
    const std::string_view key = isNormalised(path) ? path : std::string_view(copy = normalisePath(path));
    if (const auto indexed = byPath_.find(key); indexed != byPath_.end()) {
        return indexed->second;
    }
    // Another spelling of a kept path, such as one with a doubled slash, is found through the tree's order.
    const auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<SimNode*> SimNodeTree::resolve(std::string_view path) {
    const auto base = normalisePath(path);
    std::vector<SimNode*> found;
    if (base.find('*') != std::string::npos) {
        const auto pattern = components(base);
        for (auto& [key, node] : nodes_) {
            const auto parts = components(key);
            if (parts.size() < pattern.size()) {
                continue;
            }
            bool match = true;
            for (std::size_t i = 0; i < pattern.size() && match; ++i) {
                match = globMatch(pattern[i], parts[i]);
            }
            if (match) {
                found.push_back(&node);
            }
        }
        return found;
    }
    // The seek lands on the base itself if it is a node, so an exact hit shows in the first turn
    // and is returned alone; otherwise the nodes below are gathered in tree order.
    for (auto it = nodes_.lower_bound(base); it != nodes_.end(); ++it) {
        if (it->first == base) {
            found.push_back(&it->second);
            return found;  // a leaf has no nodes below it
        }
        if (!isBelow(it->first, base)) {
            break;
        }
        found.push_back(&it->second);
    }
    return found;
}

std::string SimNodeTree::list(std::string_view path, std::uint32_t flags,
                              const std::function<bool(const SimNode&)>& include) const {
    const auto base = normalisePath(path);
    const auto baseDepth = components(base).size();
    std::string text;
    // Writes the first `depth` components as one line. With base "/dev1001" and the parts dev1001,
    // demods, 0 at depth 3, that is "/dev1001/demods/0" when absolute and "DEMODS/0" when
    // relative.
    auto emit = [&](const std::vector<std::string_view>& parts, std::size_t depth) {
        std::string entry;
        const std::size_t first = (flags & listAbsolute) ? 0 : baseDepth;
        for (std::size_t i = first; i < depth; ++i) {
            if ((flags & listAbsolute) || i > first) {
                entry += '/';
            }
            entry += parts[i];
        }
        text += (flags & listAbsolute) ? entry : upper(entry);
        text += '\n';
    };

    auto listed = [&](const SimNode& node) {
        return (!(flags & listSettingsOnly) || node.writable) && (!include || include(node));
    };
    // Steps past the base, so the next path tells whether anything lies below it.
    auto below = nodes_.upper_bound(base);
    const bool hasChildren = below != nodes_.end() && isBelow(below->first, base);
    if (auto it = nodes_.find(base); it != nodes_.end() && !hasChildren) {
        if (listed(it->second)) {
            emit(components(base), baseDepth);
        }
        return text;
    }
    std::vector<std::string> openBranches;  // branches already listed, outermost first
    for (auto it = below; it != nodes_.end() && isBelow(it->first, base); ++it) {
        const SimNode& node = it->second;
        if (!listed(node)) {
            continue;
        }
        const auto parts = components(node.path);
        // Without the recursive flag the walk stops one level below the base, so deeper nodes show
        // only as their branch's name.
        const std::size_t lastDepth = (flags & listRecursive) ? parts.size() : baseDepth + 1;
        for (std::size_t depth = baseDepth + 1; depth <= lastDepth; ++depth) {
            const bool leaf = depth == parts.size();
            const std::size_t level = depth - baseDepth - 1;
            // A node may be a leaf with children too (/qo/devices): it is listed once.
            const std::string name(parts[depth - 1]);
            if (!leaf && level < openBranches.size() && openBranches[level] == name) {
                continue;
            }
            // Cutting back to this level closes the deeper branches of the previous path. After
            // demods/0/rate, demods/1/rate finds "demods" still open, replaces "0" by "1" and
            // lists it, then lists its own "rate".
            openBranches.resize(level);
            openBranches.push_back(name);
            if (!leaf && (flags & listLeavesOnly)) {
                continue;
            }
            emit(parts, depth);
        }
    }
    return text;
}

}  // namespace kelvor
