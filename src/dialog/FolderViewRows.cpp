#include "dialog/FolderViewRows.hpp"

#include "base/XmlEscape.hpp"
#include "dialog/FileManagerFormats.hpp"
#include "ui/UpdateFragment.hpp"

#include <algorithm>
#include <sstream>
#include <unordered_map>

namespace kelvor {

namespace {

std::string folderRowContent(const std::string& markup) {
    std::ostringstream content;
    writeFolderViewRows(content, {markup});
    return content.str();
}

// Which of the new rows keep their place: the longest run of rows shown before whose old order the new order
// keeps (a longest increasing subsequence of their old positions, O(n log n)). Every other row that stays is
// moved.
std::vector<bool> rowsInPlace(const std::vector<long>& oldPositions) {
    std::vector<std::size_t> tails;          // index into oldPositions of the smallest tail of each length
    std::vector<long> before(oldPositions.size(), -1);
    for (std::size_t i = 0; i < oldPositions.size(); ++i) {
        if (oldPositions[i] < 0) {
            continue;
        }
        const auto at = std::lower_bound(tails.begin(), tails.end(), oldPositions[i],
                                         [&oldPositions](std::size_t tail, long position) {
                                             return oldPositions[tail] < position;
                                         });
        before[i] = at == tails.begin() ? -1 : static_cast<long>(*std::prev(at));
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> inPlace(oldPositions.size(), false);
    for (long i = tails.empty() ? -1 : static_cast<long>(tails.back()); i >= 0; i = before[static_cast<std::size_t>(i)]) {
        inPlace[static_cast<std::size_t>(i)] = true;
    }
    return inPlace;
}

}  // namespace

void FolderViewRows::write(std::ostream& out, const std::string& bodyId, const std::string& folder,
                           std::vector<FolderViewRow> rows, bool whole) {
    const bool sameFolder = anyShown_ && folder == folder_;
    if (whole || !sameFolder) {
        shown_ = std::move(rows);
        writeWhole(out, bodyId);
    } else {
        writeChanges(out, bodyId, rows);
        shown_ = std::move(rows);
    }
    folder_ = folder;
    anyShown_ = true;
}

void FolderViewRows::writeWhole(std::ostream& out, const std::string& bodyId) const {
    std::ostringstream body;
    body << "<tbody id=\"" << escapeXmlAttribute(bodyId) << "\">\n";
    for (const FolderViewRow& row : shown_) {
        body << row.markup;
    }
    body << "</tbody>";
    writeUpdateFragment(out, bodyId, "replace", folderRowContent(body.str()));
}

void FolderViewRows::writeChanges(std::ostream& out, const std::string& bodyId,
                                  const std::vector<FolderViewRow>& rows) const {
    std::unordered_map<std::string, std::size_t> oldPosition;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        oldPosition.emplace(shown_[i].id, i);
    }
    std::vector<long> positions(rows.size(), -1);
    std::unordered_map<std::string, std::size_t> newPosition;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        newPosition.emplace(rows[i].id, i);
        if (const auto found = oldPosition.find(rows[i].id); found != oldPosition.end()) {
            positions[i] = static_cast<long>(found->second);
        }
    }
    const std::vector<bool> inPlace = rowsInPlace(positions);
    // Gone, or moved: a moved row is inserted again at its new place.
    for (const FolderViewRow& row : shown_) {
        const auto found = newPosition.find(row.id);
        if (found == newPosition.end() || !inPlace[found->second]) {
            writeUpdateFragment(out, row.id, "remove", "");
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (inPlace[i] && shown_[static_cast<std::size_t>(positions[i])].markup != rows[i].markup) {
            writeUpdateFragment(out, rows[i].id, "replace", folderRowContent(rows[i].markup));
        }
    }
    // From the last row on, so that the row each insert names is in place already.
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (inPlace[i]) {
            continue;
        }
        if (i + 1 < rows.size()) {
            writeUpdateFragment(out, rows[i + 1].id, "before", folderRowContent(rows[i].markup));
        } else {
            writeUpdateFragment(out, bodyId, "append", folderRowContent(rows[i].markup));
        }
    }
}

}  // namespace kelvor
