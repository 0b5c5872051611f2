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

}  // namespace
}  // namespace kelvor
