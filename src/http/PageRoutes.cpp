// Pages generated from files: a session's API command log and the online help.

#include "http/Routes.hpp"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/Logging.hpp"
#include "base/ProductInfo.hpp"
#include "base/XmlEscape.hpp"
#include "http/ResourceFolder.hpp"
#include "http/TextReply.hpp"

namespace kelvor::http::server {
namespace {

// Both arguments are inserted as ready markup, so the caller must have escaped any log text in
// them. The two columns are separate blocks and line up only when they hold the same number of
// lines.
std::string command_log_page(const std::string& line_numbers, const std::string& code) {
    std::string page =
        R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)"
        "<!DOCTYPE html>"
        R"(<html xmlns="http://www.w3.org/1999/xhtml">)"
        "<head>"
        R"(<meta http-equiv="Cache-Control" content="no-store"/><meta http-equiv="Pragma" content="no-cache"/>)"
        R"(<meta http-equiv="Expires" content="0"/>)"
        R"(<link rel="stylesheet" href="css/doRuzoLog.css?$websrvrev$" type="text/css"/>)"
        R"(<link rel="stylesheet" href="css/qo-theme-white/doRuzoLog_white.css?$websrvrev$" type="text/css" class="theme" title="qoWhite"/>)"
        R"(<link rel="stylesheet" href="css/qo-theme-black/doRuzoLog_black.css?$websrvrev$" type="text/css" class="theme" title="qoBlack" disabled="disabled"/>)"
        R"(<link rel="shortcut icon" href="icons/favicon.ico?$websrvrev$" type="image/x-icon" />)"
        R"(<link rel="btn icon" href="icons/favicon.ico?$websrvrev$" type="image/x-icon" />)"
        R"(<link rel="apple-touch-icon" href="icons/qo_57x57.png?$websrvrev$" />)"
        R"(<link rel="apple-touch-icon" sizes="72x72" href="icons/qo_72x72.png?$websrvrev$" />)"
        R"(<link rel="apple-touch-icon" sizes="114x114" href="icons/qo_114x114.png?$websrvrev$" />)"
        "<title>Velmar API Commands Log</title>"
        "</head>"
        "<body>"
        "<table>"
        R"(<tbody id="logbody">)"
        "<tr>"
        R"(<td><pre id="lineNumbersCont">)" +
        line_numbers +
        "</pre></td>"
        R"(<td width="100%"><pre id="codeCont">)" +
        code +
        "</pre></td>"
        "</tr>"
        "</tbody>"
        "</table>"
        R"(<script type="text/javascript" src="js/qoscriptlog.min.js?$websrvrev$"></script>)"
        "</body>"
        "</html>";
    // Done once on the finished page, so that every stylesheet, icon and script link carries the
    // revision; a new revision changes the URLs, and browsers fetch the files again instead of
    // reusing cached copies.
    boost::replace_all(page, "$websrvrev$", std::to_string(PRODUCT_REVISION));
    return page;
}

// The names of the help sections a path asks for, or every section of the folder when it names none.
std::vector<std::string> help_section_names(const std::string& path, const std::string& sections_folder) {
    // Compiled once and kept. The whole path must match, and a name can hold only letters, digits
    // and underscores, so neither a dot nor a slash gets from the query into a file name.
    static const std::regex section_query(R"(\/help\?section=([a-z0-9_;]+)$)", std::regex::icase);
    std::vector<std::string> names;
    std::smatch match;
    if (std::regex_match(path, match, section_query)) {
        // Runs of semicolons count as one: "intro;;setup" gives intro and setup.
        boost::split(names, match.str(1), boost::is_any_of(";"), boost::token_compress_on);
        return names;
    }
    // The error code keeps a missing folder from throwing; the empty list then leads help_reply to
    // its page for no help found.
    std::error_code error;
    std::filesystem::directory_iterator listing(sections_folder, error);
    if (error) {
        QO_LOG(logging::warning) << "User settings directory " << sections_folder << " not found.";
        return names;
    }
    for (const auto& entry : listing) {
        if (entry.is_regular_file(error)) {
            // The extension is dropped here because help_reply appends ".html" to each name,
            // whether it came from the query or from the listing.
            names.push_back(entry.path().stem().string());
        }
    }
    // The folder listing has no order of its own here; sorted, it is the order the help was written for.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A missing or empty log is still answered with status 200 and the normal page, with a message in
// place of the lines.
reply log_reply(const std::string& id, const std::string& data_path) {
    const std::string shown_name = "APIcommands_log_" + id + ".txt";
    const std::string file_name = data_path + "/Log/" + shown_name;
    std::ifstream log(file_name, std::ios::binary);
    std::string line_numbers;
    std::string code;
    std::size_t count = 0;
    for (std::string line; log && std::getline(log, line);) {
        ++count;
        // Escaped before the div is put around it, so that angle brackets and ampersands of the
        // log show as text and cannot break the page's markup.
        escapeXml(line);
        line_numbers += R"(<div class="line-num">)" + std::to_string(count) + "</div>";
        code += R"(<div class="line-code">)" + line + "</div>";
    }
    if (count == 0) {
        line_numbers = R"(<div class="line-num">0</div>)";
        // The stream stays open after reading to the end, so is_open tells an empty log from one
        // that could not be opened.
        code = R"(<div class="line-code">)" +
               (log.is_open() ? std::string("API Commands Log is empty.")
                              : "API Command Log file <i>" + shown_name + "</i> not found!") +
               "</div>";
    }
    reply rep;
    rep.status = reply::ok;
    rep.content = command_log_page(line_numbers, code);
    set_dynamic_headers(rep);
    return rep;
}

// A help file read only when it lies inside the resource folder, links followed.
bool read_help_file(const resource_folder& resources, const std::string& name, std::string& text) {
    const auto file = resources.open("/onlinehelp/" + name);
    return file && file->read_all(text);
}

// Fills the index page with the sections asked for. Without the index there is no page to fill and
// the answer is 404; a section that cannot be read is left out and the rest are still shown.
reply help_reply(const std::string& path, const std::string& resource_path, const resource_folder& resources) {
    const std::string help_folder = resource_path + "/onlinehelp";
    const std::vector<std::string> names = help_section_names(path, help_folder + "/sections/");
    std::string page;
    if (!read_help_file(resources, "index.html", page)) {
        return reply::stock_reply(reply::not_found);
    }
    std::string sections;
    // Counts files read, not text gathered, so an empty section file still counts as help found.
    std::size_t found = 0;
    for (const std::string& name : names) {
        std::string section;
        if (read_help_file(resources, "sections/" + name + ".html", section)) {
            sections += section;
            ++found;
        }
    }
    if (found == 0) {
        read_help_file(resources, "noHelpFound.html", sections);
    }
    boost::replace_all(page, "<sections/>", sections);
    reply rep;
    rep.status = reply::ok;
    rep.content = page;
    set_dynamic_headers(rep);
    return rep;
}

}  // namespace kelvor::http::server
