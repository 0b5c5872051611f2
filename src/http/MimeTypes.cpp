/*
 * Looks up an extension by a linear scan of a fixed table and falls back to plain text.
 */
#include "http/MimeTypes.hpp"

#include <array>
#include <utility>

namespace kelvor::http::server {

namespace {

// The size must equal the number of rows: a spare slot would hold two empty views, match an empty
// extension and return an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> mime_table{{
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"xml", "application/xhtml+xml"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"js", "application/javascript"},
    {"ico", "image/x-icon"},
    {"txt", "text/plain"},
    {"bin", "application/octet-stream"},
    {"gz", "application/gzip"},
    {"gzip", "application/gzip"},
}};

}  // namespace

std::string mime_type_for(std::string_view extension) {
    for (const auto& [known, type] : mime_table) {
        if (known == extension) {
            return std::string(type);
        }
    }
    return "text/plain";
}

}  // namespace kelvor::http::server
