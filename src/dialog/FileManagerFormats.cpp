/*
 * Turns the state of a FileTree into the texts for the browser: nested JSON for the tree, XHTML
 * for the folder view and JSON for the preview. For the folder view, folderViewFolder derives the
 * folder from the selection, folderViewNodes lists and sorts its entries, folderViewRow formats
 * one of them, and writeFolderViewRows wraps finished rows. The functions share no state but the
 * tree passed in, and folderViewNodes may rebuild part of that tree.
 */
#include "dialog/FileManagerFormats.hpp"

#include "base/FormatDouble.hpp"
#include "base/Logging.hpp"
#include "base/XmlEscape.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace kelvor {

namespace fs = std::filesystem;

namespace {

constexpr const char* xhtmlNamespace = "http://www.w3.org/1999/xhtml";

// One place in the tree: a node's path, and the places below it by name.
struct TreePlace {
    std::string path;
    // Keyed by one segment of the tree key, so siblings come out in byte order of these segments,
    // with files and folders mixed.
    std::map<std::string, std::unique_ptr<TreePlace>> below;
};

std::string lowered(const std::string& text) {
    std::string result = text;
    // std::tolower is undefined for negative values, so bytes above 127 must pass as unsigned
    // char.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Byte order of the case-folded texts, without copying them: sorting is per row pair.
bool lessFolded(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(x))) <
               static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(y)));
    });
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

std::string fragmentJson(const std::string& text) {
    std::string inside;
    appendFragmentJsonString(inside, text);
    return inside;
}

void writeNodeMembers(std::ostream& out, const RfmNode& node) {
    out << "{\"id\": \"" << fragmentJson(node.id) << "\", \"text\": \"" << fragmentJson(node.text)
        << "\", \"data\": {\"readonly\": "
        << boolText(node.readonly) << ", \"swupdate\": " << boolText(node.swupdate) << "}, \"type\": \""
        << (node.isFolder ? "folder" : "file") << "\", \"state\": {\"selected\": " << boolText(node.selected)
        << ", \"opened\": " << boolText(node.opened) << "}";
}

// False when the place has no node: it is left out with everything below it.
bool writeTreePlace(std::ostream& out, const FileTree& tree, const TreePlace& place, const RfmNode* node) {
    // Only the top place is called with a node, as it has none in the tree. Any other place is
    // looked up by its path, which is empty when only deeper keys created the place.
    if (node == nullptr) {
        const auto found = tree.nodes().find(place.path);
        if (place.path.empty() || found == tree.nodes().end()) {
            return false;
        }
        node = &found->second;
    }
    writeNodeMembers(out, *node);
    if (place.below.empty()) {
        // With lazy loading, a node without written children tells by a boolean whether there are
        // some to fetch; load_node asks for them.
        if (tree.config().lazyLoading) {
            out << ", \"children\": " << boolText(node->hasChildren);
        }
        out << "}\n";
        return true;
    }
    out << ", \"children\": [";
    bool first = true;
    for (const auto& [name, child] : place.below) {
        // Each child is written to a buffer first, because only the result tells whether it has a
        // node. A child left out then leaves no stray separator.
        std::ostringstream written;
        if (writeTreePlace(written, tree, *child, nullptr)) {
            out << (first ? "" : ",\n") << written.view();
            first = false;
        }
    }
    out << "]}";
    return true;
}

std::string sizeText(const RfmNode& node) {
    if (node.isFolder) {
        return "&#8201;";
    }
    const auto [number, prefix] = formatValue(static_cast<double>(node.size), true, "B", 0);
    return number + "&#8201;" + prefix + "B";
}

std::string localTimeText(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fills this local struct, not a shared one as localtime does. It fails when the
    // year does not fit, and the text is then empty.
    if (::localtime_r(&time, &local) == nullptr) {
        return {};
    }
    // A four-digit year makes 19 characters, as in "2024/03/05 14:07:09", so 32 leave room for
    // longer years.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(text, length);
}

std::string mimeTypeOf(const std::string& extension) {
    const std::string lower = lowered(extension);
    if (lower == "c") {
        return "text/x-c";
    }
    if (lower == "xml") {
        return "text/xml";
    }
    if (lower == "awg" || lower == "seqc") {
        return "text/qoseqc";
    }
    return "text/plain";
}

bool previewAllowed(const std::string& pattern, const std::string& extension) {
    try {
        // regex_match must cover the whole extension: the pattern "c" admits "C" but not "cpp". A
        // pattern that does not compile throws and so refuses the preview.
        return boost::regex_match(extension, boost::regex(pattern, boost::regex::perl | boost::regex::icase));
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "Invalid preview type-matcher " << pattern << ": " << error.what();
        return false;
    }
}

}  // namespace

bool FolderViewCompare::operator()(const RfmNode& a, const RfmNode& b) const {
    // Here "descending" means smallest first: sizes 10 and 20 come in that order, and any other
    // direction reverses them.
    const bool increasing = direction == "descending";
    // Rows equal in the column keep the order of their paths: every listing of the same entries is in the
    // same order, so an update moves only the rows that changed.
    auto order = [increasing, &a, &b](const auto& x, const auto& y) {
        if (x == y) {
            return a.path < b.path;
        }
        return increasing ? x < y : y < x;
    };
    switch (column) {
        case 0:
            // Names that differ only in case, such as "Readme" and "README", are equal here and
            // fall back to their paths, which do not follow the direction.
            if (!lessFolded(a.text, b.text) && !lessFolded(b.text, a.text)) {
                return a.path < b.path;
            }
            return increasing ? lessFolded(a.text, b.text) : lessFolded(b.text, a.text);
        case 2:
            return order(a.type, b.type);
        case 3:
            return order(a.modified, b.modified);
        // Takes column 1 and each number above 3, so any column that sortFolderView stores gives a
        // valid order.
        default:
            return order(a.size, b.size);
    }
}

void writeTree(std::ostream& out, const FileTree& tree) {
    if (tree.nodes().empty()) {
        return;
    }
    TreePlace top;
    // A place may be created by a deeper key before its own node is reached, so the order of the
    // nodes does not matter.
    for (const auto& [path, node] : tree.nodes()) {
        if (!node.isFolder && !tree.config().renderFiles) {
            continue;
        }
        TreePlace* place = &top;
        std::size_t start = 0;
        // For the key "a/b", start 0 finds end 1 and enters "a", start 2 finds end 3 and enters
        // "b", and start 4 exceeds the size 3. An empty key still makes one place with an empty
        // name.
        while (start <= node.treeKey.size()) {
            const std::size_t end = std::min(node.treeKey.find('/', start), node.treeKey.size());
            auto& child = place->below[node.treeKey.substr(start, end - start)];
            if (!child) {
                child = std::make_unique<TreePlace>();
            }
            place = child.get();
            start = end + 1;
        }
        // Set only for the place at the end of a key. A place passed on the way and never ended at
        // keeps an empty path, and writeTreePlace leaves it out with all below it.
        place->path = path;
    }
    RfmNode topNode;
    // jsTree uses "#" as the id of its invisible root.
    topNode.id = "#";
    writeTreePlace(out, tree, top, &topNode);
}

std::string folderViewFolder(const FileTree& tree) {
    const std::vector<std::string>& selected = tree.selectedPaths();
    if (selected.empty()) {
        return {};
    }
    std::error_code error;
    const fs::path first(selected.front());
    // A single selected folder shows its own content, and is_directory follows links here. In
    // other cases the common parent of the selection is shown.
    if (selected.size() == 1 && fs::is_directory(first, error)) {
        return selected.front();
    }
    if (!fs::exists(first, error) || !first.has_parent_path()) {
        return {};
    }
    const fs::path parent = first.parent_path();
    // One entry that is gone or lies elsewhere empties the view: "/data/a/x" and "/data/a/y" give
    // "/data/a", but adding "/data/b/z" gives nothing.
    for (const std::string& path : selected) {
        const fs::path p(path);
        if (!fs::exists(fs::symlink_status(p, error)) || !p.has_parent_path() || p.parent_path() != parent) {
            return {};
        }
    }
    return genericPath(parent);
}

void writeFolderViewHead(std::ostream& out, const std::string& elementId, const FolderViewCompare& order) {
    auto sortMark = [&order](uint64_t column) { return order.column == column ? order.direction : "none"; };
    out << "<html xmlns=\"" << xhtmlNamespace << "\"><thead id=\"" << escapeXmlAttribute(elementId)
        << "folderviewhead\">\n<tr>";
    // The position of a label is the column number that FolderViewCompare switches on, so both
    // must change together.
    const char* labels[] = {"Name", "Size", "Type", "Modified"};
    for (uint64_t column = 0; column < 4; ++column) {
        // The name heading spans two cells because each row starts with a separate icon cell.
        out << "<th" << (column == 0 ? " colspan=\"2\"" : "") << " aria-sort=\""
            << escapeXmlAttribute(sortMark(column)) << "\" data-action=\"folderview_sort\"><div>"
            << labels[column] << "</div></th>";
    }
    out << "</tr></thead></html>\n";
}

std::vector<RfmNode> folderViewNodes(FileTree& tree, const FolderViewCompare& order) {
    std::vector<RfmNode> rows;
    const std::string folder = folderViewFolder(tree);
    std::error_code error;
    if (folder.empty() || !fs::exists(folder, error) || !tree.roots().contains(folder)) {
        return rows;
    }
    const std::vector<std::string> listed = listDirectory(folder, false);
    const auto known = tree.nodes().find(folder);
    // In a lazy tree the entries of an unopened folder may have no nodes yet. The rebuild must
    // come before the lookups below, which drop listed paths without a node.
    if (tree.config().lazyLoading && known != tree.nodes().end() && !known->second.opened &&
        known->second.hasChildren) {
        tree.rebuild({folder}, true);
    }
    rows.reserve(listed.size());
    for (const std::string& path : listed) {
        const auto node = tree.nodes().find(path);
        if (node != tree.nodes().end()) {
            // Rows are copies, so sorting leaves the tree alone and later changes to it do not
            // reach them.
            rows.push_back(node->second);
        }
    }
    std::sort(rows.begin(), rows.end(), order);
    return rows;
}

std::string folderViewBodyId(const std::string& elementId) {
    return elementId + "folderviewbody";
}

void writeFolderViewRows(std::ostream& out, const std::vector<std::string>& rows) {
    out << "<html xmlns=\"" << xhtmlNamespace << "\">";
    // Rows go out unchanged, so they must already be escaped and well formed, as folderViewRow
    // makes them.
    for (const std::string& row : rows) {
        out << row;
    }
    out << "</html>\n";
}

std::string folderViewRowId(const RfmNode& node) {
    // The suffix keeps the row's id apart from the node's own id, which the row carries in
    // data-linked.
    return node.id + "row";
}

std::string folderViewRow(const RfmNode& node) {
    std::ostringstream row;
    row << "<tr id=\"" << escapeXmlAttribute(folderViewRowId(node)) << "\" aria-selected=\"" << boolText(node.selected)
        << "\" data-action=\"select_listrow\" data-linked=\"" << escapeXmlAttribute(node.id)
        << "\"><td><div class=\"jstree-default-small\"><i class=\"jstree-icon jstree-"
        << (node.isFolder ? "folder" : "file") << "\"></i></div></td><td>" << escapeXhtmlText(node.text)
        << "</td><td class=\"aright\">" << sizeText(node) << "</td><td>" << escapeXmlAttribute(node.type)
        << "</td><td>" << localTimeText(node.modified) << "</td></tr>";
    return row.str();
}

void writePreview(std::ostream& out, const FileTree& tree, bool heightChanged) {
    std::string program = "Select a file to preview.";
    std::string mimeType = "text/plain";
    const std::vector<std::string>& selected = tree.selectedPaths();
    std::error_code error;
    // A link is not previewed, even one to a regular file, and neither is a path outside the
    // roots; the default text stays.
    if (selected.size() == 1 && fs::is_regular_file(fs::symlink_status(selected.front(), error)) &&
        tree.roots().contains(selected.front())) {
        const std::string& path = selected.front();
        const std::string extension = fileType(path);
        // A failure sets error, which is tested together with the limit. A limit of 1000 shows 999
        // bytes but not 1000; a negative limit counts as 0 and shows no file, not even an empty
        // one.
        const uint64_t size = fs::file_size(path, error);
        if (!previewAllowed(tree.config().typeMatcher, extension)) {
            program = "No preview available.";
        } else if (error || size >= static_cast<uint64_t>(std::max<int64_t>(tree.config().fileMaxSize, 0))) {
            program = "Selected file is too large to preview.";
        } else {
            std::ifstream file(path, std::ios::binary);
            if (!file) {
                program = "No preview available.";
            } else {
                std::ostringstream content;
                // For an empty file this inserts nothing and sets the stream's failbit; str()
                // still returns the empty text.
                content << file.rdbuf();
                program = content.str();
                // Set only along with real content, so the messages above keep "text/plain".
                mimeType = mimeTypeOf(extension);
            }
        }
    }
    out << "{\"program\": \"" << fragmentJson(program) << "\", \"readonly\": true, \"mimetype\": \"" << mimeType
        << "\", \"heightchange\": " << boolText(heightChanged) << "}";
}

}  // namespace kelvor
