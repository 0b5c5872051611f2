/*
 * Handles a file uploaded to the settings target: takeSettingsUpload tells its kind,
 * storeUploadedSettings checks and saves a settings file, and showUploadReport puts the report
 * into the message dialog. Name and body are checked before the folder or a file is created, and a
 * refusal goes through refuse() to both the log and the answer. The answer stream collects the
 * text for the reply, which showUploadReport takes as a finished string.
 */
#include "dialog/SettingsUpload.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Logging.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "module/SettingsFileLimits.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Why the body is no settings file to keep, or nothing.
std::string settingsXmlRefusal(const std::string& name, const std::vector<unsigned char>& body) {
    boost::property_tree::ptree tree;
    try {
        readBoundedXml(std::string(body.begin(), body.end()), name, tree, 0, SettingsFileLimits::file);
    } catch (const boost::property_tree::file_parser_error& error) {
        return "The uploaded file " + name + " is not a settings file: " + markupErrorReason(error) + ".";
    }
    // The document must have exactly one top-level node, and that node must be one of the three
    // roots; what lies deeper is not judged here.
    if (tree.size() == 1 &&
        (tree.count("settings") == 1 || tree.count("deviceSettings") == 1 || tree.count("uiSettings") == 1)) {
        return {};
    }
    return "The uploaded file " + name +
           " is not a settings file: its root is not settings, deviceSettings "
           "or uiSettings.";
}

// "<stem>_<number>.xml", the stem cut (at a character's start) so that the name stays one the file
// system takes.
std::string numberedName(const std::string& stem, int number) {
    const std::string suffix = "_" + std::to_string(number) + ".xml";
    // The suffix is set aside from the limit first, 7 bytes for "_12.xml"; a stem that fits in the
    // rest is kept whole.
    std::size_t kept = std::min(stem.size(), kMaxFileNameBytes - suffix.size());
    // UTF-8 continuation bytes have the top bits 10. If the cut falls between 0xC3 and 0xA4, 0xA4
    // & 0xC0 gives 0x80 and the cut steps back to 0xC3, so the whole character is dropped.
    while (kept > 0 && kept < stem.size() && (static_cast<unsigned char>(stem[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return stem.substr(0, kept) + suffix;
}

void refuse(std::ostream& answer, const std::string& reason) {
    QO_LOG(logging::error) << reason;
    answer << reason << "\n";
}

}  // namespace

StoredSettings storeUploadedSettings(const std::string& folder, const HTTPUpload& upload,
                                     std::ostream& answer) {
    const std::string& name = upload.fileName();
    QO_LOG(logging::status) << "Saving uploaded settings file " << name;
    answer << "Saving uploaded settings file " << name << "\n";
    // The name is joined to the folder's path below, so it must be one plain component first. The
    // ending checked here is also what allows the stem to be cut by 4 characters.
    if (!isPlainFileName(name) || !name.ends_with(".xml")) {
        refuse(answer, "The settings file name is not a plain file name ending in .xml.");
        return {};
    }
    if (const std::string refusal = fileNameRefusal(name); !refusal.empty()) {
        refuse(answer, "The name \"" + name + "\" " + refusal);
        return {};
    }
    if (const std::string refusal = settingsXmlRefusal(name, upload.body()); !refusal.empty()) {
        refuse(answer, refusal);
        return {};
    }
    std::error_code error;
    // A folder that cannot be made shows up as the failure of the write below, which is the one
    // reported.
    fs::create_directories(folder, error);
    const std::string stem = name.substr(0, name.size() - 4);
    std::string stored = name;
    std::error_code failure = upload.writeToFile((fs::path(folder) / stored).string());
    // Only a name in use moves on to the next number; any other failure ends the search.
    for (int number = 1; failure && fs::exists(fs::symlink_status(fs::path(folder) / stored, error));
         ++number) {
        // The loop's condition asks symlink_status about the name itself, so a dangling link
        // counts as a name in use. With "lab.xml" and "lab_1.xml" taken, number 1 fails and the
        // file becomes "lab_2.xml"; the number goes on the original stem, so suffixes do not pile
        // up.
        stored = numberedName(stem, number);
        failure = upload.writeToFile((fs::path(folder) / stored).string());
    }
    if (failure) {
        refuse(answer, "Could not save the settings file " + name + ": " + failure.message() + ".");
        return {UploadOutcome::failed, {}};
    }
    if (stored != name) {
        QO_LOG(logging::status) << "User settings file '" << name << "' already exists. Saving as '" << stored
                                << "'";
        answer << "User settings file '" << name << "' already exists. Saving as '" << stored << "'\n";
    }
    return {UploadOutcome::stored, stored};
}

SettingsUploadResult takeSettingsUpload(const std::string& folder, const HTTPUpload& upload,
                                        std::ostream& answer) {
    SettingsUploadResult result;
    if (upload.isSoftwareUpdate()) {
        // For a software update the outcome keeps its default of refused. A QOException adds the
        // report so far and the reason to the answer.
        result.recognised = true;
        result.title = "Velmar Software Update Failed";
        std::stringstream report;
        try {
            upload.installVelmarUpdate(report);
        } catch (const QOException& refusal) {
            const std::string text = "Velmar Software Update failed: " + refusal.getMessage();
            answer << report.str() << text << "\n";
            QO_LOG(logging::error) << text;
        }
    } else if (upload.isSettingsFile()) {
        result.recognised = true;
        result.title = "Velmar Settings File Upload";
        result.outcome = storeUploadedSettings(folder, upload, answer).outcome;
        if (result.outcome != UploadOutcome::stored) {
            result.title = "Velmar Settings File Upload Failed";
        }
    }
    return result;
}

// The message dialog's paths belong to the page root; without them the answer goes only to the reply.
void showUploadReport(HTMLPathSubscription& paths, const std::string& title, const HTTPUpload& upload,
                      const std::string& answer) {
    if (!paths.hasCallbacks("/local/msgdialog/text")) {
        return;
    }
    // The text shown so far is fetched first because the set at the end writes the whole text: a
    // second report goes below the first, on a new line.
    std::string text = paths.getString("/local/msgdialog/text");
    if (!text.empty()) {
        text += "\n";
    }
    paths.setHiddenUI("/local/msgdialog/cancel", true);
    if (paths.hasCallbacks("/local/msgdialog/title")) {
        paths.set("/local/msgdialog/title", title);
    }
    paths.set("/local/msgdialog/text", text + upload.reportHead() + answer);
}

}  // namespace kelvor
