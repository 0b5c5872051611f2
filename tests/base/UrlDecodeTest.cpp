/*
 * Runs decodeUrl over a table of complete and broken escapes. Where a row has no decoded text the
 * call must return false, and the output is then not looked at.
 */
#include "base/UrlDecode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvor {
namespace {

struct DecodeCase {
    std::string uri;
    std::optional<std::string> decoded;  // nullopt: decoding fails
};

class UrlDecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeCases, DecodesLikeStreamInput) {
    std::string out;
    const bool ok = decodeUrl(GetParam().uri, out);
    ASSERT_EQ(ok, GetParam().decoded.has_value());
    if (ok) {
        EXPECT_EQ(out, *GetParam().decoded);
    }
}

// The two characters after the percent sign are read as a stream reads a hex number. In %4g
// reading stops at g and gives 4, a leading blank is skipped, and %-1 gives -1, which is 0xff as a
// byte. One character alone, or two without a digit, fails.
INSTANTIATE_TEST_SUITE_P(
    Escapes, UrlDecodeCases,
    ::testing::Values(DecodeCase{"/x%2e%2e/y", "/x../y"}, DecodeCase{"/a+b.txt", "/a b.txt"},
                      DecodeCase{"/a%4", std::nullopt}, DecodeCase{"/a%", std::nullopt},
                      DecodeCase{"%zz", std::nullopt}, DecodeCase{"%4g", std::string(1, '\x04')},
                      DecodeCase{"% 4", std::string(1, '\x04')}, DecodeCase{"%-1", std::string(1, '\xff')},
                      DecodeCase{"%+a", std::string(1, '\x0a')}, DecodeCase{"%  ", std::nullopt},
                      DecodeCase{"%00", std::string(1, '\0')},
                      DecodeCase{"%FF%41",
                                 "\xff"
                                 "A"},
                      DecodeCase{"/?q=1&r=%3D", "/?q=1&r=="}));

}  // namespace
}  // namespace kelvor
