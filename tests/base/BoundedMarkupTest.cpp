/*
 * Holds the markup readers to two limits, text size and nesting depth, which must be checked
 * before Boost's recursive parsers see the text. The line scanners are called directly first, with
 * the depth allowed and the line expected, where 0 means the text stays within the bound. Then the
 * readers are driven end to end, from memory and from disk, on refused and accepted input.
 * Refusals arrive as property tree parser errors, so callers can handle them like ordinary syntax
 * errors.
 */
#include "base/BoundedMarkup.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>

#include "TempFolder.hpp"

namespace kelvor {
namespace {

namespace pt = boost::property_tree;

std::string nestedXml(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "<a>";
    }
    // Closing every tag keeps the text well formed, so only its depth can be the reason for a
    // refusal.
    for (std::size_t i = 0; i < depth; ++i) {
        text += "</a>";
    }
    return text;
}

std::string nestedJson(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// XML counts open elements only; JSON counts objects and arrays, but no bracket inside a string.
TEST(BoundedMarkup, NestingCountsWhatTheParserWouldRecurseInto) {
    struct Case {
        const char* name;
        std::size_t (*scan)(std::string_view, std::size_t);
        std::string text;
        std::size_t maxDepth;
        std::size_t line;
    };
    const auto xml = &lineNestingPastXml;
    const auto json = &lineNestingPastJson;
    // Some rows are built so that a naive scan gives the opposite answer. If the '/>' inside the
    // quoted value ended the tag, <r> would count as closed, <b> would be at level 1 and the
    // result 0 instead of 1. If stray closing tags took the count to -2, <a> would only bring it
    // back to 0 and pass.
    const Case cases[] = {
        {"siblings stay at one level", xml, "<r><a/><a></a><a x='1'/></r>", 2, 0},
        {"one level too deep", xml, "<r>\n<a>\n<b></b></a></r>", 2, 3},
        {"self-closing tags do not nest", xml, "<r><a/><a/><a /></r>", 1, 0},
        {"a '>' or '/>' in a quoted value", xml, "<r a=\"x/>\"><b c='>'><c/></b></r>", 1, 1},
        {"comments, CDATA and declarations", xml,
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"<a>\">]>"
         "<r><!-- <a><a><a> --><![CDATA[<a><a><a>]]></r>",
         1, 0},
        {"closing tags free their level", xml, "<r><a></a><a></a><a></a></r>", 2, 0},
        {"a stray closing tag does not lower the count below zero", xml, "</x></x><r><a><b/></a></r>", 1, 1},
        {"30000 elements", xml, nestedXml(30000), 256, 1},
        {"flat object of objects", json, R"({"a": {"b": 1}, "c": [1, 2]})", 2, 0},
        {"one JSON level too deep", json, "{\"a\":\n{\"b\": [1]}}", 2, 2},
        {"brackets and escaped quotes in strings", json, R"({"a": "[[[{{{\"[[["})", 1, 0},
        {"30000 arrays", json, nestedJson(30000), 8, 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.scan(item.text, item.maxDepth), item.line);
    }
}

// The parsers would recurse once per level: a text past the bound must never reach them.
TEST(BoundedMarkup, RefusalsNameTheSourceAndTheReason) {
    struct Case {
        const char* name;
        bool json;
        std::string text;
        MarkupBounds bounds;
        const char* reason;
    };
    // The deep texts are 210000 and 60000 bytes, under the 1 MiB limit, so the depth check has to
    // refuse them. The large text is 107 bytes against 64 but only one level deep, so there the
    // size check decides.
    const Case cases[] = {
        {"deep XML",
         false,
         nestedXml(30000),
         {1u << 20, 256},
         "deep.xml(1): nested deeper than 256 elements"},
        {"large XML",
         false,
         "<r>" + std::string(100, ' ') + "</r>",
         {64, 256},
         "deep.xml: larger than 64 bytes"},
        {"malformed XML", false, "<r><a></r>", {64, 256}, "deep.xml"},
        {"deep JSON",
         true,
         nestedJson(30000),
         {1u << 20, 8},
         "deep.xml(1): nested deeper than 8 objects and arrays"},
        {"malformed JSON", true, "{\"a\": }", {64, 8}, "deep.xml"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        pt::ptree tree;
        try {
            if (item.json) {
                readBoundedJson(item.text, "deep.xml", tree, item.bounds);
            } else {
                readBoundedXml(item.text, "deep.xml", tree, 0, item.bounds);
            }
            ADD_FAILURE() << "accepted";
        } catch (const pt::file_parser_error& error) {
            // A prefix comparison: for malformed input only the source name is fixed, as the rest
            // is the parser's own wording.
            EXPECT_EQ(std::string(error.what()).rfind(item.reason, 0), 0u) << error.what();
        }
    }
}

TEST(BoundedMarkup, ReadsWhatLiesWithinTheBounds) {
    pt::ptree xml;
    // The bounds are inclusive: r and a make exactly the two levels allowed here, and object,
    // object, array exactly the three allowed below.
    readBoundedXml("<r><a x=\"1\">t</a></r>", "here", xml, 0, {1024, 2});
    EXPECT_EQ(xml.get<std::string>("r.a"), "t");
    EXPECT_EQ(xml.get<int>("r.a.<xmlattr>.x"), 1);
    pt::ptree json;
    readBoundedJson(R"({"a": {"b": [1, 2]}})", "here", json, {1024, 3});
    // A property tree stores array elements as children with empty keys, hence a count rather than
    // a look-up by name.
    EXPECT_EQ(json.get_child("a.b").size(), 2u);
}

TEST(BoundedMarkup, FilesAreRefusedUnreadPastTheirSize) {
    test::TempFolder folder;
    const std::string file = (folder.path() / "big.xml").string();
    // The temporary stream is closed at the end of this statement, so all 4103 bytes are on disk
    // before the first read.
    std::ofstream(file) << "<r>" << std::string(4096, 'x') << "</r>";
    pt::ptree tree;
    EXPECT_THROW(readBoundedXmlFile(file, tree, 0, {1024, 8}), pt::xml_parser_error);
    readBoundedXmlFile(file, tree, 0, {8192, 8});
    EXPECT_EQ(tree.get<std::string>("r").size(), 4096u);
    try {
        readBoundedXmlFile((folder.path() / "missing.xml").string(), tree, 0, {8192, 8});
        ADD_FAILURE() << "a missing file was read";
    } catch (const pt::xml_parser_error& error) {
        EXPECT_NE(std::string(error.what()).find("missing.xml"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace kelvor
