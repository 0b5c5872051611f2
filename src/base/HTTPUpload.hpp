#pragma once

#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kelvor {

// What became of an uploaded file: stored, refused (a name, a folder or a kind the element does not take),
// or its write failed.
enum class UploadOutcome { stored, refused, failed };  // in order of gravity

// One file of a browser upload as a page element takes it: it refers to the parts the request handling
// parsed, which must outlive it, and says what kind of file it is. This server never installs software
// updates; it only recognises them to refuse them.
class HTTPUpload {
public:
    HTTPUpload(const std::string& fileName, const std::string& contentType,
               const std::vector<unsigned char>& body)
        : fileName_(fileName), contentType_(contentType), body_(body) {}

    const std::string& fileName() const { return fileName_; }
    const std::string& contentType() const { return contentType_; }
    const std::vector<unsigned char>& body() const { return body_; }

    // A non-empty tar or octet-stream body whose whole name matches "Velmar.*\.tar".
    bool isSoftwareUpdate() const;
    // A non-empty "text/xml" body whose name ends in ".xml".
    bool isSettingsFile() const;
    // Creates the file (never over an existing one or through a link), writes the whole body and closes
    // it; the error of the step that failed (EEXIST for a name in use, ENOSPC for a full disk), leaving no
    // file behind, or no error.
    std::error_code writeToFile(const std::string& path) const;
    // "Uploaded file: ", "Type: " and "Size: ... bytes" lines, with which every report of an upload begins.
    std::string reportHead() const;
    // Raises QOException "Velmar software update is not supported from remote Web Server." (0x8000).
    [[noreturn]] void installVelmarUpdate(std::stringstream& report) const;

private:
    const std::string& fileName_;
    const std::string& contentType_;
    const std::vector<unsigned char>& body_;
};

}  // namespace kelvor
