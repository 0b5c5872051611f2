/*
 * Checks how blocks and chunks turn into the text and binary frames of an answer. A DataBlock
 * writes its head when created and its end when destroyed, keeping the nesting in the chunk's
 * depth, and a ResponseChunkList then joins its chunks in order.
 */
#include "ui/DataBlock.hpp"
#include "ui/ResponseChunk.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kelvor {
namespace {

const std::string xhtmlStart = "\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n";

TEST(DataBlock, OnlyTheOutermostBlockOfAChunkWritesHeadAndEnd) {
    struct Case {
        const char* name;
        bool outerXhtml;
        bool innerXhtml;
        std::string expected;
    };
    const Case cases[] = {
        {"xhtml around plain", true, false,
         "<data childid=\"outer\" type=\"replace\">" + xhtmlStart + "a b c</html>\n</data>\n"},
        {"plain around xhtml", false, true, "<data childid=\"outer\" type=\"replace\">a b c</data>\n"},
        {"plain around plain", false, false, "<data childid=\"outer\" type=\"replace\">a b c</data>\n"},
    };
    // The inner block adds its content "b" and nothing else, whatever its own type or xhtml flag;
    // the outer one alone decides about the html wrapper.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseChunk chunk;
        {
            DataBlock outer(chunk, "outer", "replace", c.outerXhtml);
            chunk.stream << "a ";
            {
                DataBlock inner(chunk, "inner", "double", c.innerXhtml);
                chunk.stream << "b";
            }
            chunk.stream << " c";
        }
        // Compared after the braces have closed, because the end tags are written by the
        // destructors.
        EXPECT_EQ(chunk.stream.str(), c.expected);
        EXPECT_EQ(chunk.depth, 0);
    }
}

TEST(DataBlock, BlocksOneAfterTheOtherAreFragmentsOfTheirOwn) {
    ResponseChunk chunk;
    {
        DataBlock first(chunk, "a", "int", false);
        chunk.stream << "1";
    }
    {
        DataBlock second(chunk, "b", "string", false);
        chunk.stream << "x";
    }
    // The depth is back at zero after the first block, so the second counts as outermost again.
    EXPECT_EQ(chunk.stream.str(),
              "<data childid=\"a\" type=\"int\">1</data>\n<data childid=\"b\" type=\"string\">x</data>\n");
}

TEST(ResponseChunkList, TextChunksInOrderEmptyOnesAddNothingBinaryOnesBecomeFrames) {
    ResponseChunkList chunks(true);
    chunks.addChunk().stream << "first\n";
    chunks.addChunk();
    // The length 6 is needed because the bytes contain a zero, at which a plain literal would be
    // cut.
    chunks.addBinaryChunk().stream << std::string("\x89PNG\0x", 6);
    chunks.addChunk().stream << "last\n";

    std::ostringstream answer;
    BinaryFrames frames;
    chunks.writeTo(answer, &frames);
    EXPECT_EQ(answer.str(), "first\nlast\n");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::string(frames[0].begin(), frames[0].end()), std::string("\x89PNG\0x", 6));

    // An answer without frames (AJAX) has no place for the image: it is left out, never sent as text.
    std::ostringstream ajax;
    chunks.writeTo(ajax, nullptr);
    EXPECT_EQ(ajax.str(), "first\nlast\n");

    chunks.clear();
    EXPECT_TRUE(chunks.getChunks().empty());
}

}  // namespace
}  // namespace kelvor
