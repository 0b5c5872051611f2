/*
 * Checks a 16-bit checksum and two rules for names against tables of inputs: whether a relative
 * name stays below its folder, and for what reason a text is refused as a single file name.
 * SCOPED_TRACE adds the input to a failure, since the rows of a table share one check.
 */
#include "base/Crc16.hpp"
#include "base/FileName.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

TEST(Crc16CcittFalse, MatchesThePublishedCheckValues) {
    const struct {
        std::string text;
        std::uint16_t crc;
    } cases[] = {{"123456789", 0x29B1}, {"", 0xFFFF}, {"A", 0xB915}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        EXPECT_EQ(crc16CcittFalse(entry.text.data(), entry.text.size()), entry.crc);
    }
}

TEST(RelativeNameInside, AcceptsNamesBelowAFolderOnly) {
    // A name is judged by where it leads, not by how it starts: "sub/../../x" begins inside and
    // ends outside. The explicit length 3 keeps the NUL byte and the "b" after it in the last
    // name.
    const struct {
        std::string name;
        bool inside;
    } cases[] = {
        {"demo.seqc", true},      {"sub/demo.seqc", true}, {"sub\\wave.csv", true}, {"*.csv", true},
        {"", false},              {"..", false},           {"../demo.seqc", false}, {"sub/../../x", false},
        {"/etc/passwd", false},   {"\\share\\x", false},   {"sub//x", false},       {"./x", false},
        {"x/", false},            {std::string("a\0b", 3), false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(isRelativeNameInside(entry.name), entry.inside);
    }
}

// A typed name is taken as it stands or refused with the reason, never cut into another name.
TEST(FileNameRefusal, SaysWhyANameIsNotOneFileName) {
    // Leaves four bytes for ".xml": with the limit of 255, 251 + 4 just fits, and the row with one
    // more "n" comes to 256.
    const std::string longest(kMaxFileNameBytes - 4, 'n');
    const struct {
        std::string name;
        std::string refusal;
    } cases[] = {
        {"a,b.txt", ""},
        {" padded ", ""},
        {"a&b", ""},
        {longest, ""},
        {"../escape", "may not hold \"/\" or \"\\\": it names one file in its folder."},
        {"sub\\dir", "may not hold \"/\" or \"\\\": it names one file in its folder."},
        {"..", "may not be \".\" or \"..\"."},
        {".", "may not be \".\" or \"..\"."},
        {"   ", "may not be empty or blank."},
        {"", "may not be empty or blank."},
        {"a\tb", "may not hold control characters."},
        {longest + "n", "is longer than the file system allows (255 bytes with \".xml\")."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(fileNameRefusal(entry.name, ".xml"), entry.refusal);
    }
    // Without an ending the whole limit belongs to the name, and the reason mentions no ending.
    EXPECT_EQ(fileNameRefusal(std::string(256, 'n')), "is longer than the file system allows (255 bytes).");
}

}  // namespace
}  // namespace kelvor
