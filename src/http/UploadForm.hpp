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

// Reads the files of a multipart/form-data body. All or nothing: when the content type, the body or a file
// name is wrong, no file is returned and the reason is logged and written to `status` (a stream that starts
// with upload_received_text at write position 0).
std::vector<uploaded_file> read_upload_form(const std::string& session_id, const std::string& content_type,
                                            const std::string& body, std::ostream& status);

// The field name and file name of a Content-Disposition value; the file name is cut to its last path
// component. Both stay empty when the value does not carry them in the expected form.
void read_content_disposition(const std::string& value, std::string& field_name, std::string& file_name);

// A file name a browser may hand us: one path component, no control characters, not "." or "..".
bool is_single_file_name(const std::string& name);

}  // namespace kelvor::http::server
