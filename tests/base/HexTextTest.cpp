/*
 * Checks that toHex and fromHex undo each other for every byte value, and that fromHex throws on
 * malformed text.
 */
#include "base/HexText.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvor {
namespace {

TEST(HexTextTest, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    const std::string text = toHex(bytes);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    EXPECT_EQ(fromHex(text), bytes);
    // Output is lower case, but input may mix both cases.
    EXPECT_EQ(fromHex("ABcd"), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

TEST(HexTextTest, RefusesTextThatIsNotWholeBytesOfDigits) {
    // Some of these have an even length, so counting characters alone would not refuse them.
    for (const char* text : {"a", "abc", "0x", "zz", "1 2 ", "+1"}) {
        EXPECT_THROW(fromHex(text), std::invalid_argument) << text;
    }
    EXPECT_TRUE(fromHex("").empty());
}

}  // namespace
}  // namespace kelvor
