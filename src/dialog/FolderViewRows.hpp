#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kelvor {

// One row of the folder view: its element id and its markup.
struct FolderViewRow {
    std::string id;
    std::string markup;
};

// The rows the page's folder view shows, and the update fragments that bring it to new rows: a change in a
// folder of thousands of files sends the rows that changed, not the listing. Used on the session thread
// only.
class FolderViewRows {
public:
    // Writes the fragments that make the page show these rows of the folder, in this order: the whole body
    // when `whole` (the page shows nothing of it yet) or the folder changed; otherwise the rows that went
    // (removed), the rows whose markup changed (replaced) and the rows that came or moved (inserted before
    // the row that follows them, or appended).
    void write(std::ostream& out, const std::string& bodyId, const std::string& folder,
               std::vector<FolderViewRow> rows, bool whole);

private:
    void writeWhole(std::ostream& out, const std::string& bodyId) const;
    void writeChanges(std::ostream& out, const std::string& bodyId, const std::vector<FolderViewRow>& rows) const;

    std::string folder_;
    std::vector<FolderViewRow> shown_;
    bool anyShown_ = false;
};

}  // namespace kelvor
