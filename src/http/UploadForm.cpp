#include "http/UploadForm.hpp"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <optional>
#include <ostream>
#include <regex>
#include <string_view>

#include "base/HexText.hpp"
#include "base/Logging.hpp"
#include "http/MultipartParser.hpp"

namespace kelvor::http::server {
namespace {

constexpr std::string_view form_data_type = "multipart/form-data";

// Reads a Content-Disposition value as RFC 6266 writes it: a type, then parameters "; name=value" whose
// value is a token or a quoted string, and "name*=charset'language'percent-encoded" (RFC 8187).
class disposition_reader {
public:
    explicit disposition_reader(std::string_view text) : text_(text) {}

    // The next parameter's lower-case name and its value; false at the end. A parameter that does not
    // read is skipped.
    bool next(std::string& name, std::string& value) {
        while (skip_to_parameter()) {
            name = boost::algorithm::to_lower_copy(std::string(boost::trim_copy(read_until("=;"))));
            if (at_ >= text_.size() || text_[at_] != '=' || name.empty()) {
                continue;
            }
            ++at_;
            skip_spaces();
            if (at_ < text_.size() && text_[at_] == '"') {
                if (read_quoted(value)) {
                    return true;
                }
                continue;
            }
            value = boost::trim_copy(std::string(read_until(";")));
            if (!value.empty() && value.find_first_of("\"=") == std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // Past the type or the parameter before, and its ";"; false at the end.
    bool skip_to_parameter() {
        read_until(";");
        while (at_ < text_.size() && (text_[at_] == ';' || text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
        return at_ < text_.size();
    }

    std::string_view read_until(std::string_view stops) {
        const std::size_t start = at_;
        at_ = std::min(text_.find_first_of(stops, at_), text_.size());
        return text_.substr(start, at_ - start);
    }

    void skip_spaces() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // A quoted string and what follows it up to the next ";". Browsers send Windows paths with their
    // backslashes as they are, so only a backslash before a quote or a backslash escapes.
    bool read_quoted(std::string& value) {
        value.clear();
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                skip_spaces();
                return at_ >= text_.size() || text_[at_] == ';';
            }
            if (c == '\\' && at_ + 1 < text_.size() && (text_[at_ + 1] == '"' || text_[at_ + 1] == '\\')) {
                ++at_;
            }
            value += text_[at_];
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The text of an RFC 8187 value in UTF-8: charset UTF-8 or ISO-8859-1, a language, the percent-encoded
// bytes. Nothing when it does not read.
std::optional<std::string> extended_value(const std::string& value) {
    const auto first = value.find('\'');
    const auto second = first == std::string::npos ? first : value.find('\'', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    const std::string charset = boost::algorithm::to_lower_copy(value.substr(0, first));
    if (charset != "utf-8" && charset != "iso-8859-1") {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = second + 1; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        try {
            bytes += static_cast<char>(fromHex(value.substr(i + 1, 2)).at(0));
        } catch (const std::exception&) {
            return std::nullopt;  // not two hexadecimal digits
        }
        i += 2;
    }
    if (charset == "utf-8") {
        return bytes;
    }
    std::string utf8;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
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

// The parts of the body completed before its end or before a malformed byte; the part cut by either is
// dropped, and the fault is reported.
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
    }
    parts.pop_back();  // cut short, or opened by the closing delimiter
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
    disposition_reader reader(value);
    std::string plain_name;
    std::optional<std::string> extended_name;
    std::string name;
    std::string text;
    while (reader.next(name, text)) {
        if (name == "name") {
            field_name = text;
        } else if (name == "filename") {
            plain_name = text;
        } else if (name == "filename*") {
            extended_name = extended_value(text);
        }
    }
    // The extended form carries any character; a client that sends it means it over the plain one.
    file_name = last_path_component(extended_name.value_or(plain_name));
}

upload_form read_upload_form(const std::string& session_id, const std::string& content_type,
                             const std::string& body, std::ostream& status) {
    const std::string boundary = boundary_of(session_id, content_type, status);
    if (boundary.empty()) {
        return {};
    }
    upload_form form;
    for (multipartdata& part : parse_parts(session_id, boundary, body, status)) {
        uploaded_file file;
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
            form.refused_a_file = true;
            continue;
        }
        file.content = std::move(part.content);
        form.files.push_back(std::move(file));
    }
    return form;
}

}  // namespace kelvor::http::server
