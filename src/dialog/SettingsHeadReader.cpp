/*
 * Gets the root's name and the "head" element from the start of a settings file without reading on
 * through the rest. PrefixBuffer loads the stream block by block as positions are asked for, and
 * its scanning methods turn one position into the next; nextTag and elementEnd use them to step
 * over markup and match nested tags. readSettingsHead walks from the root to its first child and
 * gives the head's bytes to the XML parser. A file that ends early raises runtime_error, while
 * reaching the size limit raises length_error.
 */
#include "dialog/SettingsHeadReader.hpp"

#include "base/BoundedMarkup.hpp"
#include "base/Logging.hpp"
#include "module/SettingsFileLimits.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <array>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace kelvor {
namespace {

bool isNameEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// The start of a file read on demand, in blocks, never more than the head limit.
class PrefixBuffer {
public:
    explicit PrefixBuffer(std::istream& in) : in_(in) {}

    // Makes sure that `count` bytes from `at` are loaded; false when the file ends before.
    bool has(std::size_t at, std::size_t count) {
        // The limit is tested before each block: 64 full blocks of 4096 bytes make up the 262144
        // allowed, and a request beyond them sets tooLong_, from which fail() chooses the
        // exception. A short last block is kept; the read after it gets 0 bytes, which marks the
        // end of the file.
        while (text_.size() < at + count) {
            if (text_.size() >= kMaxSettingsHeadBytes) {
                tooLong_ = true;
                return false;
            }
            std::array<char, 4096> block{};
            in_.read(block.data(), block.size());
            const auto got = static_cast<std::size_t>(in_.gcount());
            if (got == 0) {
                return false;
            }
            text_.append(block.data(), got);
        }
        return true;
    }
    bool startsWith(std::size_t at, std::string_view prefix) {
        return has(at, prefix.size()) && std::string_view(text_).substr(at, prefix.size()) == prefix;
    }
    // The position just after the next `marker` from `at`.
    std::size_t after(std::size_t at, std::string_view marker) {
        for (;;) {
            // Searches from `at` again after each new block, so that a marker split between two
            // blocks is found.
            const std::size_t found = text_.find(marker, at);
            if (found != std::string::npos) {
                return found + marker.size();
            }
            if (!has(text_.size(), 1)) {
                fail();
            }
        }
    }
    // The end of a tag that starts at `at`: just after its '>', quoted attribute values skipped.
    std::size_t tagEnd(std::size_t at) {
        char quote = 0;
        for (std::size_t i = at + 1;; ++i) {
            if (!has(i, 1)) {
                fail();
            }
            const char c = text_[i];
            // While a quote is open, only the same character closes it, so the '>' in an attribute
            // value such as "x>y" does not end the tag, and an apostrophe inside double quotes
            // opens nothing.
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
    }
    std::string nameAt(std::size_t at) {
        std::string name;
        while (has(at, 1) && !isNameEnd(text_[at])) {
            name += text_[at++];
        }
        return name;
    }
    std::size_t skipText(std::size_t at) {
        while (has(at, 1) && text_[at] != '<') {
            ++at;
        }
        return at;
    }
    // Comments, processing instructions, CDATA and declarations: the position after one, or `at` itself.
    std::size_t skipMarkup(std::size_t at) {
        // The order matters: comments and CDATA also begin with the "<!" tested last, and their
        // content may hold a '>' at which tagEnd would stop.
        if (startsWith(at, "<!--")) {
            return after(at + 4, "-->");
        }
        if (startsWith(at, "<?")) {
            return after(at + 2, "?>");
        }
        if (startsWith(at, "<![CDATA[")) {
            return after(at + 9, "]]>");
        }
        if (startsWith(at, "<!")) {
            const std::size_t end = tagEnd(at);
            // A '[' before the first unquoted '>' means a document type with an internal subset.
            // That '>' can belong to a declaration inside the subset, so the search goes on to the
            // "]>" that closes it.
            const std::size_t subset = text_.find('[', at);
            return subset != std::string::npos && subset < end ? after(subset, "]>") : end;
        }
        return at;
    }
    bool at(std::size_t position, char c) { return has(position, 1) && text_[position] == c; }
    const std::string& text() const { return text_; }

    [[noreturn]] void fail() const {
        if (tooLong_) {
            throw std::length_error("the settings head is too long");
        }
        throw std::runtime_error("unexpected end of the settings file");
    }

private:
    std::istream& in_;
    std::string text_;
    bool tooLong_ = false;
};

// The next start or end tag from `position`, past text, comments and declarations.
std::size_t nextTag(PrefixBuffer& buffer, std::size_t position) {
    for (;;) {
        position = buffer.skipText(position);
        if (!buffer.at(position, '<')) {
            buffer.fail();
        }
        const std::size_t skipped = buffer.skipMarkup(position);
        if (skipped == position) {
            return position;
        }
        position = skipped;
    }
}

// The end of the element whose start tag begins at `start`.
std::size_t elementEnd(PrefixBuffer& buffer, std::size_t start) {
    // `start` must be at a start tag, or the unsigned depth would wrap. A head with one child
    // "name" takes the depth through 1, 2, 1 and 0. A self-closed tag, with '/' before its '>',
    // changes nothing, so a self-closed head ends at once.
    std::size_t depth = 0;
    std::size_t position = start;
    for (;;) {
        position = nextTag(buffer, position);
        const std::size_t end = buffer.tagEnd(position);
        const std::string& text = buffer.text();
        if (text[position + 1] == '/') {
            --depth;
        } else if (text[end - 2] != '/') {
            ++depth;
        }
        position = end;
        if (depth == 0) {
            return position;
        }
    }
}

}  // namespace

SettingsFileHead readSettingsHead(std::istream& in) {
    PrefixBuffer buffer(in);
    SettingsFileHead found;
    std::size_t position = nextTag(buffer, buffer.startsWith(0, "\xEF\xBB\xBF") ? 3 : 0);
    found.root = buffer.nameAt(position + 1);
    if (found.root.empty()) {
        throw std::runtime_error("the settings file has no root element");
    }
    const std::size_t rootEnd = buffer.tagEnd(position);
    if (found.root != "settings" || buffer.text()[rootEnd - 2] == '/') {
        return found;
    }
    position = nextTag(buffer, rootEnd);
    if (buffer.at(position + 1, '/') || buffer.nameAt(position + 1) != "head") {
        return found;
    }
    try {
        const std::size_t headEnd = elementEnd(buffer, position);
        boost::property_tree::ptree tree;
        // The head's bytes are parsed as a document of their own, with "head" as its root. A
        // parser error leaves this function, while a length_error from the scan above keeps the
        // root's name and leaves the head empty.
        readBoundedXml(buffer.text().substr(position, headEnd - position), "the settings file's head", tree,
                       boost::property_tree::xml_parser::trim_whitespace, SettingsFileLimits::file);
        found.head = tree.get_child("head");
    } catch (const std::length_error& tooLong) {
        QO_LOG(logging::warning) << "Settings file head left out: " << tooLong.what();
    }
    return found;
}

}  // namespace kelvor
