// The file manager's commands from the browser and the changes on disk behind them.
#include "base/FileName.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "datafile/SafeFile.hpp"
#include "dialog/FileOperations.hpp"
#include "dialog/HTMLObjectFileManager.hpp"
#include "model/CmdParser.hpp"
#include "model/HTMLPathSubscription.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>

#include <filesystem>
#include <sstream>

namespace kelvor {

namespace fs = std::filesystem;

namespace {

// Characters no name may hold on any of the systems the files travel to.
bool holdsRefusedCharacter(const std::string& name) {
    return name.find_first_of(":*?\"<>|") != std::string::npos;
}

}  // namespace

// Runs one browser command. The branches differ in which of the head, body, tree and preview flags
// they set before markSelfChanged; an unknown name is logged with its data and changes nothing.
void HTMLObjectFileManager::action(CmdParser& command) {
    const std::string& name = command.action;
    const std::vector<std::string>& data = command.data;
    if (name == "select_nodes") {
        fileTree.selectNodes(data);
        bodyChanged = true;
        previewChanged = true;
        markSelfChanged();
    } else if (name == "select_listrow") {
        // Unlike select_nodes, a row click flags nothing unless selectNodes returns true, and it
        // leaves the body unflagged.
        if (fileTree.selectNodes(data)) {
            previewChanged = true;
            markSelfChanged();
        }
    } else if (name == "opened_nodes") {
        fileTree.setOpenedNodes(data);
    } else if (name == "load_node") {
        fileTree.loadNodes(data, true);
        treeChanged = true;
        markSelfChanged();
    } else if (name == "delete_nodes") {
        deleteSelected();
    } else if (name == "rename_nodes") {
        // The new name comes in typedData, not in data; without one the command is ignored.
        if (!command.typedData.empty()) {
            renameSelected(command.typedData.front());
        }
    } else if (name == "refresh_nodes") {
        refreshTree();
    } else if (name == "cut_nodes" || name == "copy_nodes") {
        // Only paths are kept, so nothing on disk is touched before the paste. A later cut or copy
        // replaces them, and copyMode belongs to the latest one.
        clipboard = fileTree.selectedPaths();
        copyMode = name == "copy_nodes";
    } else if (name == "paste_nodes") {
        // A missing item is an error, but an empty first item is valid: paste then takes its
        // destination from the selection.
        if (data.empty()) {
            QO_LOG(logging::error) << "HTMLObjectFileManager: paste command - invalid data";
        } else {
            paste(data.front());
        }
    } else if (name == "new_nodes") {
        newFolder();
    } else if (name == "folderview_sort") {
        sortFolderView(data);
    } else if (name == "swupdate") {
        refuseSoftwareUpdate();
    } else {
        std::ostringstream items;
        for (const std::string& item : data) {
            items << item << ' ';
        }
        QO_LOG(logging::error) << "HTMLObjectFileManager: Unknown command: " << name
                               << ", with data: " << items.str();
    }
}

void HTMLObjectFileManager::sortFolderView(const std::vector<std::string>& data) {
    if (data.size() != 1) {
        BOOST_THROW_EXCEPTION(QOAPIException("No data for folder view sort provided!"));
    }
    const std::string& item = data.front();
    // A leading sign is read as the conversion of an unsigned number does: "-1" is the largest column.
    const bool negative = !item.empty() && item.front() == '-';
    const std::string digits = !item.empty() && (item.front() == '-' || item.front() == '+') ? item.substr(1) : item;
    // Raises boost::bad_lexical_cast for text that does not convert. This happens before the order
    // is touched, so the current sorting stays.
    uint64_t column = boost::lexical_cast<uint64_t>(digits);
    if (negative) {
        // Unsigned subtraction wraps: "-2" becomes 18446744073709551614. FolderViewCompare sorts
        // such a column by size.
        column = 0 - column;
    }
    // The same column again flips the direction, while another column keeps it. From column 0
    // "descending", item "3" gives column 3 "descending", and a second "3" gives "ascending".
    if (column == order.column) {
        order.direction = order.direction == "descending" ? "ascending" : "descending";
    } else {
        order.column = column;
    }
    headChanged = true;
    bodyChanged = true;
    markSelfChanged();
}

// Asked for an entry that is itself deleted, renamed or cut. For a folder that only receives
// entries, mayWriteInto asks contains() instead.
bool HTMLObjectFileManager::mayChange(const std::string& path) const {
    return fileTree.roots().containsBelowRoot(path) && !fileTree.isReadOnly(path);
}

// Tells the refusal to the user itself, so a caller just returns on false.
bool HTMLObjectFileManager::mayWriteInto(const std::string& folder, const std::string& title) {
    if (fileTree.roots().contains(folder) && !fileTree.isReadOnly(folder)) {
        return true;
    }
    showMessage(title, "The folder " + folder + " is read-only.\n");
    return false;
}

void HTMLObjectFileManager::deleteSelected() {
    const std::string title = "Delete operation failed!";
    if (fileTree.selectedPaths().empty()) {
        showMessage(title, "No selected file/folder to delete found.");
        return;
    }
    std::ostringstream errors;
    bool deleted = false;
    // Each path is judged on its own: one the tree does not hold is passed over, and a refused one
    // adds to the errors without stopping the others.
    for (const std::string& path : fileTree.selectedPaths()) {
        if (fileTree.nodes().count(path) == 0) {
            continue;
        }
        if (!mayChange(path)) {
            errors << "Selected file/folder cannot be deleted.";
            continue;
        }
        if (removeAll(path, errors)) {
            // The node goes only after removeAll reported success, so the tree keeps entries that
            // are still on disk.
            fileTree.eraseNode(path);
            deleted = true;
        }
    }
    // One deleted entry is enough to move the selection to the parent of the first selected path,
    // for example from "/data/a/x.txt" to "/data/a". The collected errors are shown only when
    // nothing was deleted.
    if (deleted) {
        const fs::path first(fileTree.selectedPaths().front());
        fileTree.setSelectedPaths(first.has_parent_path() ? std::vector<std::string>{genericPath(first.parent_path())}
                                                          : std::vector<std::string>());
    } else {
        showMessage(title, errors.str());
    }
}

void HTMLObjectFileManager::renameSelected(const std::string& name) {
    const std::string title = "Rename operation failed!";
    // Besides the message, this flags the tree as changed; the check for an empty selection shows
    // its message alone.
    auto refuse = [this, &title](const std::string& text) {
        showMessage(title, text);
        treeChanged = true;
        markSelfChanged();
    };
    if (fileTree.selectedPaths().empty()) {
        showMessage(title, "Please select a file/folder.");
        return;
    }
    // The name is joined to the parent path below, where an absolute name would replace the whole
    // path, so it has to be checked before that.
    if (!isPlainFileName(name) || holdsRefusedCharacter(name)) {
        refuse("Filename contains unsupported characters.");
        return;
    }
    // Only the first selected entry is renamed, however many are selected.
    const std::string path = genericPath(fileTree.selectedPaths().front());
    if (fileTree.nodes().count(path) == 0) {
        refuse("Selected file/folder doesn't exist in the tree.");
        return;
    }
    if (!mayChange(path)) {
        refuse("Selected file/folder cannot be modified.");
        return;
    }
    const fs::path target = fs::path(path).parent_path() / name;
    std::error_code error;
    // symlink_status does not follow links, so a dangling link can be renamed too. An unchanged
    // name ends here, because renameNoReplace would meet the entry itself as the existing target.
    if (!fs::exists(fs::symlink_status(path, error)) || target == fs::path(path)) {
        return;
    }
    try {
        // An existing entry of the new name is never replaced.
        renameNoReplace(path, target.string());
        std::vector<std::string> selected = fileTree.selectedPaths();
        // Only the renamed path is exchanged; the other selected paths keep their places.
        selected.front() = genericPath(target);
        fileTree.setSelectedPaths(std::move(selected));
    } catch (const QOException& failure) {
        refuse(failure.getMessage());
    }
}

void HTMLObjectFileManager::paste(const std::string& targetId) {
    const std::string title = "Paste operation failed!";
    if (clipboard.empty()) {
        showMessage(title, "There is nothing to paste.");
        return;
    }
    // A moved-from vector has no specified content, hence the explicit clear. The clipboard is
    // used up here, even when a check below refuses the paste.
    const std::vector<std::string> sources = std::move(clipboard);
    clipboard.clear();
    std::string destination;
    std::error_code error;
    if (!targetId.empty()) {
        // Nodes are keyed by path, so finding an id takes a scan. A link to a folder does not
        // count as a destination, since symlink_status reports the link itself.
        for (const auto& [path, node] : fileTree.nodes()) {
            if (node.id == targetId && fs::is_directory(fs::symlink_status(path, error))) {
                destination = path;
                break;
            }
        }
    } else {
        for (const std::string& path : fileTree.selectedPaths()) {
            if (fs::is_directory(fs::symlink_status(path, error))) {
                destination = path;
                break;
            }
        }
    }
    if (destination.empty()) {
        showMessage(title, "Select a destination folder.");
        return;
    }
    for (const std::string& source : sources) {
        // Pasting "/data/a" into "/data/a/b" would copy the folder into itself. This loop checks
        // all sources before the first copy, so a refusal leaves the disk as it was.
        if (destination == source || isAtOrBelow(destination, source)) {
            showMessage(title, "The destination folder is a subfolder of the source folder.");
            return;
        }
        // A copy only needs its source within the roots; a cut also removes the source and so
        // needs mayChange.
        if (!fileTree.roots().contains(source) || (!copyMode && !mayChange(source))) {
            showMessage(title, "Selected file/folder cannot be modified.");
            return;
        }
    }
    if (!mayWriteInto(destination, title)) {
        return;
    }
    std::ostringstream errors;
    std::vector<std::string> pasted;
    for (const std::string& source : sources) {
        const fs::path target = fs::path(destination) / fs::path(source).filename();
        // A cut is a copy followed by a removal, in that order: when the copy fails, the source is
        // left alone and the next one is tried.
        if (!copyRecursively(source, target.string(), errors)) {
            continue;
        }
        if (!copyMode) {
            removeAll(source, errors);
        }
        pasted.push_back(genericPath(target));
    }
    // Errors are shown only when no source was pasted; otherwise the selection moves to the pasted
    // entries.
    if (pasted.empty()) {
        showMessage(title, errors.str());
        return;
    }
    fileTree.setSelectedPaths(pasted);
    fileTree.addOpenedPath(genericPath(destination));
}

void HTMLObjectFileManager::newFolder() {
    const std::string title = "New folder operation failed!";
    if (fileTree.selectedPaths().empty()) {
        showMessage(title, "Please select a destination folder.");
        return;
    }
    fs::path folder(fileTree.selectedPaths().front());
    std::error_code error;
    // With a file selected the new folder is made beside it: "/data/a/x.txt" leads to "/data/a".
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        if (!folder.has_parent_path()) {
            showMessage(title, "Parent for new folder is invalid.");
            return;
        }
        folder = folder.parent_path();
    }
    if (!mayWriteInto(folder.string(), title)) {
        return;
    }
    std::ostringstream errors;
    const std::string made = createNewFolder(folder.string(), errors);
    // An empty path means that the folder was not made, and the reason is in errors.
    if (made.empty()) {
        showMessage(title, errors.str());
        return;
    }
    fileTree.addOpenedPath(genericPath(folder));
    fileTree.setSelectedPaths({made});
}

void HTMLObjectFileManager::refuseSoftwareUpdate() {
    pathSubscription().setHiddenUI("/local/msgdialog/cancel", true);
    showMessage("Velmar Software Update Failed",
                "Velmar software update is not supported from remote Web Server. Ignoring.\n");
}

}  // namespace kelvor
