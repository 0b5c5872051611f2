/*
 * Answers questions about a parsed request from its raw headers and URI, changing nothing. The
 * checks for origin and upgrade rest on header_value, so a repeated header counts with its first
 * value.
 */
#include "http/RequestFields.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace kelvor::http::server {

std::optional<std::string> header_value(const request& req, std::string_view name) {
    for (const header& h : req.headers) {
        if (boost::iequals(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> uri_parameter(const std::string& uri, const std::string& key) {
    for (const char* lead : {"&", "?"}) {
        // The lead is part of the search, so key "id" does not match inside "?uid=5"; in
        // "?id=1&id=2" the "&" pass comes first and gives 2.
        const std::string marker = lead + key + "=";
        const auto position = uri.find(marker);
        if (position != std::string::npos) {
            const auto start = position + marker.size();
            return uri.substr(start, uri.find('&', start) - start);
        }
    }
    return std::nullopt;
}

std::string request_parameter(const request& req, const std::string& key) {
    // A header that is present but empty still wins over the URI.
    if (auto value = header_value(req, key)) {
        return *value;
    }
    return uri_parameter(req.uri, key).value_or("");
}

bool origin_allowed(const request& req) {
    const auto origin = header_value(req, "Origin");
    if (!origin) {
        return true;
    }
    const auto host = header_value(req, "Host");
    if (!host) {
        return false;
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (boost::istarts_with(*origin, scheme)) {
            return boost::iequals(std::string_view(*origin).substr(scheme.size()), *host);
        }
    }
    return false;
}

bool is_websocket_upgrade(const request& req) {
    const auto upgrade = header_value(req, "Upgrade");
    const auto key = header_value(req, "Sec-WebSocket-Key");
    return boost::iequals(req.method, "GET") && upgrade && boost::icontains(*upgrade, "websocket") && key &&
           !key->empty();
}

std::string file_extension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const auto question = path.rfind('?');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    if (question == std::string::npos) {
        return path.substr(dot + 1);
    }
    // For "/page.html?x=1" the dot is at 5 and the question mark at 10, so four characters,
    // "html", are taken.
    return dot < question ? path.substr(dot + 1, question - dot - 1) : std::string();
}

bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 128 up would be negative and pass for control
        // characters without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    });
}

}  // namespace kelvor::http::server
