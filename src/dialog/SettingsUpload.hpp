#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace kelvor {

class HTTPUpload;

// Stores an uploaded settings file in the folder under its own name, or under the name with "_" and the
// first free number. The name must be one plain component ending ".xml" and the body a settings XML file;
// the file is created exclusively. Writes the steps into the answer; returns the stored file name, or
// nothing after logging and answering why not.
std::optional<std::string> storeUploadedSettings(const std::string& folder, const HTTPUpload& upload,
                                                 std::ostream& answer);

}  // namespace kelvor
