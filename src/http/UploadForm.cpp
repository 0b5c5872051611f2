#include "http/UploadForm.hpp"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <ostream>
#include <regex>

#include "base/Logging.hpp"
#include "http/MultipartParser.hpp"

namespace kelvor::http::server {
namespace {

constexpr std::string_view form_data_type = "multipart/form-data";

std::vector<std::string> split_compressed(const std::string& text, const char* separators) {
    std::vector<std::string> pieces;
    boost::split(pieces, text, boost::is_any_of(separators), boost::token_compress_on);
    return pieces;
}

std::string without_quotes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

std::string last_path_component(std::string name) {
    static const std::regex drive("^[a-zA-Z]:");
    name = std::regex_replace(name, drive, "");
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void report(const std::string& session_id, std::ostream& status, const std::string& text) {
    QO_LOG(logging::error) << session_id << ": " << text;
    status << "Error: " << text << "\n";
}

// The boundary of a multipart/form-data content type, or empty after reporting why there is none.
std::string boundary_of(const std::string& session_id, const std::string& content_type,
                        std::ostream& status) {
    if (!content_type.starts_with(form_data_type)) {
        report(session_id, status,
               "Invalid Content-Type '" + content_type + "' used for upload (expected: multipart/form-data)");
        return {};
    }
    const auto position = content_type.find("boundary=", form_data_type.size());
    if (position == std::string::npos) {
        report(session_id, status, "No boundary specified in Content-Type header '" + content_type + "'");
        return {};
    }
    std::string boundary = content_type.substr(position + 9);
    if (!boundary.starts_with("--")) {
        report(session_id, status,
               "Invalid boundary '" + boundary + "' in Content-Type header '" + content_type + "'");
        return {};
    }
    return boundary;
}

// Every part of the body, or nothing when the body is malformed or ends before its closing delimiter.
std::vector<multipartdata> parse_parts(const std::string& session_id, const std::string& boundary,
                                       const std::string& body, std::ostream& status) {
    multipart_parser parser(boundary);
    std::vector<multipartdata> parts(1);
    auto position = body.begin();
    while (position != body.end()) {
        const auto [result, next] = parser.parse(parts.back(), position, body.end());
        position = next;
        if (result == multipart_parser::bad) {
            break;
        }
        if (result == multipart_parser::part_complete) {
            parts.emplace_back();
        }
    }
    if (!parser.finished()) {
        const std::string text =
            "Error parsing multipart data (payload size " + std::to_string(body.size()) + ")";
        QO_LOG(logging::error) << session_id << ": " << text;
        status << text << "\n";
        return {};
    }
    parts.pop_back();  // opened by the closing delimiter
    return parts;
}

}  // namespace

bool is_single_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127 || c == '/' || c == '\\';
    });
}

void read_content_disposition(const std::string& value, std::string& field_name, std::string& file_name) {
    for (std::string piece : split_compressed(value, ";")) {
        boost::trim(piece);
        const auto pair = split_compressed(piece, "=");
        if (pair.size() != 2) {
            continue;
        }
        if (pair[0] == "name") {
            field_name = without_quotes(pair[1]);
        } else if (pair[0] == "filename") {
            file_name = last_path_component(without_quotes(pair[1]));
        }
    }
}

std::vector<uploaded_file> read_upload_form(const std::string& session_id, const std::string& content_type,
                                            const std::string& body, std::ostream& status) {
    const std::string boundary = boundary_of(session_id, content_type, status);
    if (boundary.empty()) {
        return {};
    }
    std::vector<uploaded_file> files;
    for (multipartdata& part : parse_parts(session_id, boundary, body, status)) {
        uploaded_file file;
        std::string raw_file_name;
        for (const header& h : part.headers) {
            if (boost::iequals(h.name, "Content-Disposition")) {
                read_content_disposition(h.value, file.field_name, file.file_name);
            } else if (boost::iequals(h.name, "Content-Type")) {
                file.content_type = h.value;
            }
        }
        if (file.field_name.empty() || file.file_name.empty()) {
            continue;  // an ordinary form field
        }
        if (!is_single_file_name(file.file_name)) {
            report(session_id, status, "Invalid file name '" + file.file_name + "' in upload");
            return {};
        }
        file.content = std::move(part.content);
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace kelvor::http::server
