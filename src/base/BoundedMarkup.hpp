#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/property_tree/detail/file_parser_error.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

namespace kelvor {

// What one piece of outside XML or JSON may be: its bytes, and how many elements (XML) or objects and
// arrays (JSON) may lie inside each other. The parsers recurse once per level, so the depth bounds the
// stack a file can take. Each reader names its own bounds in its *Limits.hpp.
struct MarkupBounds {
    std::size_t maxBytes;
    std::size_t maxDepth;
};

// The first line at which the text nests deeper than maxDepth, or 0 when it never does. Comments,
// CDATA, declarations and quoted attribute values do not count; text that is no XML counts as far as it
// goes (the parser refuses the rest).
std::size_t lineNestingPastXml(std::string_view text, std::size_t maxDepth);
// The same for JSON's objects and arrays; brackets inside strings do not count.
std::size_t lineNestingPastJson(std::string_view text, std::size_t maxDepth);

// Parse text that came from `source` (a file name or a peer, for the messages). Past a bound, or
// malformed: boost::property_tree::xml_parser_error / json_parser_error whose message names the source
// and the reason. `flags` are those of boost::property_tree::read_xml.
void readBoundedXml(const std::string& text, const std::string& source, boost::property_tree::ptree& tree,
                    int flags, MarkupBounds bounds);
void readBoundedJson(const std::string& text, const std::string& source, boost::property_tree::ptree& tree,
                     MarkupBounds bounds);
// The reason of a parse error without its source, for a message that names the file itself:
// "nested deeper than 256 elements (line 30)".
std::string markupErrorReason(const boost::property_tree::file_parser_error& error);

// Reads the file first, refusing it unread when it is larger than the bound.
void readBoundedXmlFile(const std::string& path, boost::property_tree::ptree& tree, int flags,
                        MarkupBounds bounds);

}  // namespace kelvor
