// Downloads of the selection (a file as it is, anything else as a ZIP archive) and uploads into it.
#include "base/DownloadBody.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/TimeStamp.hpp"
#include "base/HTTPUpload.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "dialog/FileArchive.hpp"
#include "dialog/HTMLObjectFileManager.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"

#include <boost/throw_exception.hpp>

#include <filesystem>
#include <sstream>

namespace kelvor {

namespace fs = std::filesystem;

// The extension is not part of the name: downloadData hands "zip" over separately as the type.
// With an empty serial the result starts "data__", followed by the time.
std::string HTMLObjectFileManager::zipDownloadName() const {
    std::string serial;
    try {
        serial = instrument_.device.getSerial();
    } catch (const std::exception&) {
        // Without a detected instrument the name has an empty serial.
    }
    return "data_" + serial + "_" + formatLocalTimeNow(true);
}

// Reads the page's settings, so downloadData calls it while it still runs in the session and
// passes the result on to the archive job.
std::string HTMLObjectFileManager::zipFolder() const {
    std::error_code error;
    // The error_code form does not throw; on failure it returns an empty path, so the error is
    // tested before the path is used.
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error && isWritableDirectory(temporary.string())) {
        return temporary.string();
    }
    QO_LOG(logging::error) << "Temporary directory not writeable, creating ZIP file in data directory";
    return page().settings.server.dataPath;
}

namespace {

// Hands the file to the download, which sends it from disk as the client takes it.
void sendFile(const std::string& path, DownloadBody& out) {
    // An empty pointer means the file could not be opened. Throwing here leaves the download
    // untouched, and downloadData has not yet set a type or a name.
    std::unique_ptr<FileBody> file = FileBody::open(path);
    if (!file) {
        BOOST_THROW_EXCEPTION(QOAPIException("File can't be red."));
    }
    out.sendFile(std::move(file));
}

}  // namespace

// Either fills the body, the type and the name, or leaves by an exception without setting type and
// name. One regular file is sent as it is; several entries, or anything that is not a regular
// file, become an archive made later.
void HTMLObjectFileManager::downloadData(DownloadBody& out, std::string& type, std::string& fileName) {
    const std::string title = "Download operation failed!";
    const std::vector<std::string>& selected = fileTree.selectedPaths();
    if (selected.empty()) {
        showMessage(title, "No file or folder selected for download.\n");
        BOOST_THROW_EXCEPTION(QOAPIException("No file or folder selected for download."));
    }
    // Every selected path is checked before anything is opened, so one path outside the roots
    // refuses the whole download.
    for (const std::string& path : selected) {
        if (!fileTree.roots().contains(path)) {
            BOOST_THROW_EXCEPTION(QOAPIException("File can't be red."));
        }
    }
    std::error_code error;
    // symlink_status does not follow links: a single selected link is not taken for a regular file
    // and goes on to the archive branch.
    if (selected.size() == 1 && fs::is_regular_file(fs::symlink_status(selected.front(), error))) {
        const fs::path file(selected.front());
        sendFile(file.string(), out);
        // Type and stem together make up the name: "run.tar.gz" gives type "gz" and name
        // "run.tar".
        type = kelvor::fileType(file);
        fileName = file.stem().string();
        return;
    }
    // The entries are chosen here; reading and compressing them runs away from the session, which goes on
    // answering its page meanwhile.
    std::vector<ZipEntry> entries;
    for (const std::string& path : selected) {
        if (!fs::is_directory(fs::symlink_status(path, error))) {
            entries.push_back({path, fs::path(path).filename().string()});
            continue;
        }
        // The listing names what lies below the folder, not the folder itself, so an empty
        // selected folder adds no entry.
        for (const std::string& entry : listDirectory(path, true)) {
            // Keeps the selected folder's own name in the archive: for the folder "/data/run1" the
            // entry "/data/run1/a/b.txt" becomes "run1/a/b.txt".
            entries.push_back({entry, genericPath(relativePath(entry, path, true))});
        }
    }
    // The job runs after this method has returned, so it owns its folder and entries and captures
    // neither this object nor the selection. The weak pointer lets it outlive downloadFailure:
    // once that is gone, lock() gives null and only the exception carries the reason.
    out.sendFileMadeLater([folder = zipFolder(), entries = std::move(entries),
                           failed = std::weak_ptr<DownloadFailure>(downloadFailure)] {
        // The page is told too: the browser shows only that the download failed.
        const auto failedWith = [&failed](const std::string& reason) {
            if (const auto note = failed.lock()) {
                note->put(reason);
            }
            return std::runtime_error(reason);
        };
        try {
            // Filesystem errors derive from std::runtime_error, so their text reaches the page; an
            // exception of another kind, such as std::bad_alloc, gets the fixed text.
            return buildZipFile(folder, entries);
        } catch (const std::runtime_error& failure) {
            throw failedWith(std::string("Error in creating zip file: ") + failure.what());
        } catch (...) {
            throw failedWith("Error in creating zip file.");
        }
    });
    type = "zip";
    fileName = zipDownloadName();
}

// Shows the reason that the archive job put into downloadFailure. With no reason stored, the page
// gets no message from here.
void HTMLObjectFileManager::onDownloadFailed(const std::string& /*path*/) {
    const std::string reason = downloadFailure->take();
    if (!reason.empty()) {
        showMessage("Download operation failed!", reason + "\n");
    }
}

// The conditions form one chain in which the first that applies writes the report. The write to
// disk is itself a condition near the end, so it runs only when every check before it has passed.
// The outcome starts as refused and changes only once a write was tried. The reply and the page's
// message get the same report.
UploadOutcome HTMLObjectFileManager::upload(const HTTPUpload& file, const std::string& targetAction,
                                            std::ostream& reply) {
    UploadOutcome outcome = UploadOutcome::refused;
    std::string title = "File upload operation failed";
    std::ostringstream report;
    const std::vector<std::string>& selected = fileTree.selectedPaths();
    const std::string& name = file.fileName();
    std::string folder;
    std::error_code error;
    // The first folder in the selection is the destination. Without one it is the parent of the
    // first selected entry: "/data/a.txt" gives "/data".
    for (const std::string& path : selected) {
        if (fs::is_directory(fs::symlink_status(path, error))) {
            folder = path;
            break;
        }
    }
    if (folder.empty() && !selected.empty() && fs::path(selected.front()).has_parent_path()) {
        folder = genericPath(fs::path(selected.front()).parent_path());
    }
    // Joining an absolute name would replace the folder altogether, so target must not be used
    // before the name checks below have passed.
    const fs::path target = fs::path(folder) / name;
    if (targetAction != "upload_nodes") {
        report << "Unknown upload action: \"" << targetAction << "\". Ignoring upload.\n";
    } else if (selected.empty()) {
        report << "No destination folder selected. Ignoring upload.\n";
    } else if (folder.empty()) {
        report << "No destination folder found. Ignoring upload.\n";
    } else if (!isPlainFileName(name)) {
        // "../x" or "/tmp/x" would name a file outside the folder.
        report << "File name \"" << name << "\" is not a plain file name. Ignoring upload.\n";
    } else if (const std::string refusal = fileNameRefusal(name); !refusal.empty()) {
        report << "The name \"" << name << "\" " << refusal << " Ignoring upload.\n";
    } else if (!fileTree.roots().contains(folder) || fileTree.isReadOnly(folder)) {
        report << "Not possible to write to " << folder << ". Ignoring upload.\n";
    } else if (fs::exists(fs::symlink_status(target, error))) {
        report << "File \"" << name << "\" in directory \"" << folder << "\" already exists. Ignoring upload.\n";
    } else if (const std::error_code failure = file.writeToFile(target.string()); !failure) {
        report << "File \"" << name << "\" successfully uploaded.\n";
        title = "File upload successful";
        // An opened path is one of the folders that a lazily loading tree lists again on refresh,
        // which is how the new file gets its node.
        fileTree.addOpenedPath(genericPath(folder));
        outcome = UploadOutcome::stored;
    } else {
        QO_LOG(logging::error) << "Cannot write the uploaded file " << target.string() << ": "
                               << failure.message();
        report << "Not possible to write to " << folder << ": " << failure.message()
               << ". Ignoring upload.\n";
        outcome = UploadOutcome::failed;
    }
    reply << report.str();
    addToMessage(title, report.str());
    return outcome;
}

}  // namespace kelvor
