#pragma once

#include "base/UploadedFile.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvor::http::server {

// One file of an upload form, ready to be handed to its session.
using uploaded_file = UploadedFile;

// The first line of an upload's status text; the first error line written over it replaces it.
inline constexpr const char* upload_received_text = "Upload received\n";

// The files of an upload form that can be handed to the session.
struct upload_form {
    std::vector<uploaded_file> files;
    // A file was refused for its name; the others are still handed over.
    bool refused_a_file = false;
};

// Reads the files of a multipart/form-data body: every file of a part completed before the body ends or
// turns malformed. Each fault (content type, body, file name) is logged and written to `status` (a stream
// that starts with upload_received_text at write position 0).
upload_form read_upload_form(const std::string& session_id, const std::string& content_type,
                             const std::string& body, std::ostream& status);

// The field name and file name of a Content-Disposition value; the file name is cut to its last path
// component. Both stay empty when the value does not carry them in the expected form.
void read_content_disposition(const std::string& value, std::string& field_name, std::string& file_name);

// A file name a browser may hand us: one path component, no control characters, not "." or "..".
bool is_single_file_name(const std::string& name);

}  // namespace kelvor::http::server
