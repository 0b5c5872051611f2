/*
 * Refuses XML or JSON text that is too large or too deeply nested before Boost's property tree
 * parser sees it. The readers check the byte count first, then scan the text once for its depth,
 * and only then parse it. The scans track just enough syntax, through a cursor that counts lines,
 * to tell real nesting from brackets in comments or strings. A failure at each stage is thrown as
 * the parser's own error type carrying the caller's source name, so callers handle one kind of
 * exception per format.
 */
#include "base/BoundedMarkup.hpp"

#include "base/FileContents.hpp"
#include "base/JsonParser.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <sstream>

namespace kelvor {
namespace {

namespace pt = boost::property_tree;

// Walks text and counts the lines it passes.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }
    // Unchecked, like step(): callers test atEnd() first.
    char current() const { return text_[at_]; }
    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
    std::size_t line() const { return line_; }
    void step() {
        if (text_[at_] == '\n') {
            ++line_;
        }
        ++at_;
    }
    // Moves just past the next marker, or to the end.
    void skipPast(std::string_view marker) {
        while (!atEnd() && !startsWith(marker)) {
            step();
        }
        // Steps over the marker one character at a time so that the line count stays right; a
        // marker that never came leaves the cursor at the end.
        for (std::size_t i = 0; i < marker.size() && !atEnd(); ++i) {
            step();
        }
    }
    // Moves just past the '>' that ends a tag, quoted values skipped, and for a declaration such as a
    // DOCTYPE its internal subset in brackets, which holds '>' of its own; true when a '/' came right
    // before the '>'.
    bool skipTag(bool declaration = false) {
        int brackets = 0;
        char quote = 0;
        char previous = 0;
        while (!atEnd()) {
            const char c = current();
            step();
            if (quote != 0) {
                // Only the character that opened the value closes it, so the apostrophe in "it's"
                // does not end it, and a '>' inside is passed over.
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (declaration && (c == '[' || c == ']')) {
                // In <!DOCTYPE a [<!ELEMENT a ANY>]> the count is 1 at the inner '>', so only the
                // last one ends the tag.
                brackets += c == '[' ? 1 : -1;
            } else if (c == '>' && brackets <= 0) {
                return previous == '/';
            }
            previous = c;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    // Starts at 1, which leaves 0 free to mean "no line" in the results and errors below.
    std::size_t line_ = 1;
};

std::string depthReason(std::size_t maxDepth, const char* what) {
    return "nested deeper than " + std::to_string(maxDepth) + " " + what;
}

std::string sizeReason(std::size_t maxBytes) {
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace

std::size_t lineNestingPastXml(std::string_view text, std::size_t maxDepth) {
    LineCursor cursor(text);
    std::size_t depth = 0;
    while (!cursor.atEnd()) {
        // The openers of comments and CDATA are tried before the plain "<!", which matches them
        // too and would end them at their first '>'.
        if (cursor.current() != '<') {
            cursor.step();
        } else if (cursor.startsWith("<!--")) {
            cursor.skipPast("-->");
        } else if (cursor.startsWith("<![CDATA[")) {
            cursor.skipPast("]]>");
        } else if (cursor.startsWith("<?")) {
            cursor.skipPast("?>");
        } else if (cursor.startsWith("<!")) {
            cursor.skipTag(true);
        } else if (cursor.startsWith("</")) {
            // A stray closing tag at depth 0 must not wrap the unsigned count round to a huge
            // value.
            depth -= depth > 0 ? 1 : 0;
            cursor.skipTag();
        } else {
            // Taken before the tag is skipped, since a tag may span several lines and its start is
            // reported.
            const std::size_t line = cursor.line();
            // A self-closing tag leaves the depth alone. With maxDepth 2, <a><b><c> raises it to 3
            // at <c>, whose line is returned.
            if (!cursor.skipTag() && ++depth > maxDepth) {
                return line;
            }
        }
    }
    return 0;
}

std::size_t lineNestingPastJson(std::string_view text, std::size_t maxDepth) {
    LineCursor cursor(text);
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; !cursor.atEnd(); cursor.step()) {
        const char c = cursor.current();
        if (inString) {
            // In "a\"{" the backslash makes the next quote part of the string, so the brace after
            // it is not counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth) {
                return cursor.line();
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

std::string markupErrorReason(const pt::file_parser_error& error) {
    return error.message() + (error.line() != 0 ? " (line " + std::to_string(error.line()) + ")" : "");
}

void readBoundedXml(const std::string& text, const std::string& source, pt::ptree& tree, int flags,
                    MarkupBounds bounds) {
    if (text.size() > bounds.maxBytes) {
        throw pt::xml_parser_error(sizeReason(bounds.maxBytes), source, 0);
    }
    if (const std::size_t line = lineNestingPastXml(text, bounds.maxDepth); line != 0) {
        throw pt::xml_parser_error(depthReason(bounds.maxDepth, "elements"), source, line);
    }
    std::istringstream in(text);
    try {
        pt::read_xml(in, tree, flags);
    } catch (const pt::xml_parser_error& error) {
        // The parser read from a stream and knows no file name, so its error is thrown again with
        // the source, reason and line kept.
        throw pt::xml_parser_error(error.message(), source, error.line());
    }
}

void readBoundedJson(const std::string& text, const std::string& source, pt::ptree& tree,
                     MarkupBounds bounds) {
    if (text.size() > bounds.maxBytes) {
        throw pt::json_parser_error(sizeReason(bounds.maxBytes), source, 0);
    }
    if (const std::size_t line = lineNestingPastJson(text, bounds.maxDepth); line != 0) {
        throw pt::json_parser_error(depthReason(bounds.maxDepth, "objects and arrays"), source, line);
    }
    std::istringstream in(text);
    try {
        pt::read_json(in, tree);
    } catch (const pt::json_parser_error& error) {
        throw pt::json_parser_error(error.message(), source, error.line());
    }
}

void readBoundedXmlFile(const std::string& path, pt::ptree& tree, int flags, MarkupBounds bounds) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    // A failed file_size returns the largest value, so without the test of error a missing file
    // would be reported as too large.
    if (!error && bytes > bounds.maxBytes) {
        throw pt::xml_parser_error(sizeReason(bounds.maxBytes), path, 0);
    }
    std::string text;
    if (error || !readWholeFile(path, text)) {
        throw pt::xml_parser_error("cannot open file", path, 0);
    }
    // Checks the size again on the text actually read, which covers a file that grew since
    // file_size.
    readBoundedXml(text, path, tree, flags, bounds);
}

}  // namespace kelvor
