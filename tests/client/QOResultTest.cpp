/*
 * Checks the texts that result codes translate to and the exception kinds that use them. A client
 * kind joins its own name, its code in decimal and the looked-up text, while a plain
 * QOAPIException keeps the message it is given. The last test raises several kinds through
 * BOOST_THROW_EXCEPTION and checks which base class handlers catch them.
 */
#include "client/QOAPIException.hpp"
#include "client/QOResult.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(QOResult, TextsOfKnownAndUnknownCodes) {
    // Unknown codes sit right next to known ones, such as 0x4005 after 0x4004 and 0x3FFF before
    // 0x4000, so a range check that is off by one shows up.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {0, "Success (no error)"},
        {0x4000, "Warning (general)"},
        {0x4004, "Async command executed in sync mode (will be no async reply)"},
        {0x8000, "Error (general)"},
        {0x8019, "Device needs FW upgrade"},
        {0x801D,
         "The maximum number of allowed simultaneous sessions (32) exceeded. Ensure unused sessions are "
         "closed."},
        {0x4005, "Unknown Error Code"},
        {0x3FFF, "Unknown Error Code"},
        {0x801E, "Unknown Error Code"},
        {-1, "Unknown Error Code"},
        {1, "Unknown Error Code"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(getResultText(code), text) << code;
    }
}

TEST(QOAPIException, ClientKindsNameThemselvesTheirCodeAndItsText) {
    const QOAPITimeoutException timeout;
    EXPECT_STREQ(timeout.what(), "QOAPITimeoutException with status code: 32781. Command timed out");
    EXPECT_EQ(timeout.getResultCode(), 0x800D);
    const QOAPIServerException refused(0x8014);
    EXPECT_STREQ(refused.what(),
                 "QOAPIServerException with status code: 32788. Device is not visible to the server");
    EXPECT_EQ(QOAPIServerException(0x9000).getMessage(),
              "QOAPIServerException with status code: 36864. Unknown Error Code");
    // Both kinds carry the same code, so a caller cannot tell them apart by the code alone.
    EXPECT_EQ(QOAPILevelException().getResultCode(), QOAPIConnectionException().getResultCode());
    EXPECT_EQ(QOAPINullPointerException().getMessage(),
              "QOAPINullPointerException with status code: 32768. Error (general)");

    const QOAPIException plain("no device");
    EXPECT_STREQ(plain.what(), "no device");
    EXPECT_EQ(plain.getResultCode(), 0x8000);
}

TEST(QOAPIException, HandlersOfTheBaseCatchEveryKind) {
    // The catch-all turns an exception outside the QOClientException family into false instead of
    // letting it end the test.
    auto caughtAsClientError = [](auto raise) {
        try {
            raise();
        } catch (const QOClientException&) {
            return true;
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(caughtAsClientError([] { BOOST_THROW_EXCEPTION(QOAPINoAsyncException()); }));
    EXPECT_TRUE(caughtAsClientError([] { BOOST_THROW_EXCEPTION(QOAPIServerException(0x8013)); }));
    EXPECT_TRUE(caughtAsClientError([] { BOOST_THROW_EXCEPTION(QOAPILengthException()); }));
    EXPECT_FALSE(caughtAsClientError([] { BOOST_THROW_EXCEPTION(QOAPIException("general")); }));
    try {
        // The macro attaches the throw location, which getExceptionMessage must add on a line of
        // its own.
        BOOST_THROW_EXCEPTION(QOAPINotFoundException());
    } catch (const QOException& error) {
        EXPECT_NE(getExceptionMessage(error).find("\nSource: "), std::string::npos)
            << "raised with its location";
    }
}

}  // namespace
}  // namespace kelvor
