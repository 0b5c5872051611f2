/*
 * Checks the text that getExceptionMessage builds from an error: its message, the shortened source
 * location and, for nested errors, the innermost cause. Errors are really thrown and captured as
 * boost::exception_ptr, because the location is attached on throwing. The helpers raise an error
 * at a made-up location, turn it back into a typed object and link several into a chain. The last
 * tests cover what copies and conversions between the exception types keep.
 */
#include "base/Exception.hpp"

#include <gtest/gtest.h>
#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>

#include <stdexcept>

namespace kelvor {
namespace {

// Raises the error as the program does, with a location chosen by the test.
template <typename E>
boost::exception_ptr raisedAt(E error, const char* file, int line) {
    try {
        // Throwing through Boost with an explicit location attaches file, line and function to the
        // error, and the capture below keeps them.
        boost::throw_exception(error, boost::source_location(file, line, "void raiser()"));
    } catch (...) {
        return boost::current_exception();
    }
}

template <typename E>
E caught(const boost::exception_ptr& raised) {
    try {
        // Does not return. An error of another type than E passes through the handler and fails
        // the calling test. The copy handed back still carries the attached location.
        boost::rethrow_exception(raised);
    } catch (const E& error) {
        return error;
    }
}

TEST(ExceptionReport, SourcePathIsCutAfterTheLastMainFolder) {
    struct Case {
        const char* file;
        const char* report;
    };
    // The cut needs a whole folder called "main" with a separator on both sides, slash or
    // backslash, and in that exact case. The last one counts: "/w/main/src/main/base/e.cpp"
    // becomes "base/e.cpp". "domain", a leading "main/" and a final "/main" leave the path whole.
    const Case cases[] = {
        {"a/b/main/c/d.x", "Exception: boom\nSource: c/d.x(7)"},
        {"/w/main/src/main/base/e.cpp", "Exception: boom\nSource: base/e.cpp(7)"},
        {"C:\\w\\main\\src\\f.cpp", "Exception: boom\nSource: src\\f.cpp(7)"},
        {"/w/domain/g.cpp", "Exception: boom\nSource: /w/domain/g.cpp(7)"},
        {"main/h.cpp", "Exception: boom\nSource: main/h.cpp(7)"},
        {"/w/Main/i.cpp", "Exception: boom\nSource: /w/Main/i.cpp(7)"},
        {"/w/main", "Exception: boom\nSource: /w/main(7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(getExceptionMessage(caught<QOException>(raisedAt(QOException("boom"), c.file, 7))),
                  c.report);
    }
}

TEST(ExceptionReport, WithoutLocationOnlyTheMessage) {
    EXPECT_EQ(getExceptionMessage(QOException("plain")), "Exception: plain");
    // A location with line -1 counts as none, so no source line is written even though a path was
    // given.
    EXPECT_EQ(getExceptionMessage(caught<QOException>(raisedAt(QOException("no line"), "/main/x.cpp", -1))),
              "Exception: no line");
}

TEST(ExceptionReport, MessageWithLineBreaksIsCopiedUnchanged) {
    QOSocketException error;
    error.appendToMessage("\nAddress already in use\nhint");
    EXPECT_EQ(getExceptionMessage(error), "Exception: QOSocketException\nAddress already in use\nhint");
}

TEST(ExceptionReport, RaisedWithTheMacroNamesThisFile) {
    try {
        BOOST_THROW_EXCEPTION(QOIOInternalException("receive failed"));
    } catch (const QOException& error) {
        const std::string report = getExceptionMessage(error);
        // Only the start and the file name are compared, since the folder depends on the build and
        // the line number on edits to this test.
        EXPECT_EQ(report.rfind("Exception: receive failed\nSource: ", 0), 0U) << report;
        EXPECT_NE(report.find("ExceptionTest.cpp("), std::string::npos) << report;
    }
}

// Each outer error carries the previous one as its nested cause, as a component thread attaches it.
QOException chainOf(const std::vector<boost::exception_ptr>& innerToOuter, QOException outer) {
    // The innermost error so far. Each later entry is rethrown, given this one as its nested cause
    // and captured again as the new cause. For {third, second} the result is outer, then second,
    // then third.
    boost::exception_ptr cause;
    for (const auto& raised : innerToOuter) {
        if (cause) {
            try {
                // Entries after the first must derive from boost::exception, or the handler below
                // misses them. The first is stored as it is and may be of any type, even an int.
                boost::rethrow_exception(raised);
            } catch (boost::exception& error) {
                error << boost::errinfo_nested_exception(cause);
                cause = boost::current_exception();
                continue;
            }
        }
        cause = raised;
    }
    outer << boost::errinfo_nested_exception(cause);
    return outer;
}

// An int is neither a standard nor a Boost exception, so the report has no message to draw on.
boost::exception_ptr foreign() {
    try {
        throw 42;
    } catch (...) {
        return boost::current_exception();
    }
}

TEST(ExceptionReport, DescribesTheInnermostCause) {
    struct Case {
        const char* name;
        std::vector<boost::exception_ptr> chain;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"device error around a transport error",
         {raisedAt(QOIOConnectionResetException("reset"), "/x/main/client/Io.cpp", 12)},
         "Exception: reset\nSource: client/Io.cpp(12)"},
        {"chain of three",
         {raisedAt(QOIOException("third"), "/main/c.cpp", 3),
          raisedAt(QOException("second"), "/main/b.cpp", 2)},
         "Exception: third\nSource: c.cpp(3)"},
        {"standard exception",
         {boost::copy_exception(std::runtime_error("bad alloc"))},
         "Exception: bad alloc"},
        {"foreign type", {foreign()}, "Exception: <unknown exception type>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer "outer" and any middle error must not show up: message and source both come
        // from the innermost cause.
        EXPECT_EQ(getExceptionMessage(chainOf(c.chain, QODeviceException("outer"))), c.report);
    }
}

TEST(ExceptionFamily, SessionErrorBuiltFromAnotherTakesMessageAndCodeButNotItsOrigin) {
    const auto original = caught<QOException>(raisedAt(QOException("lost", 0x8011), "/main/deep.cpp", 99));
    try {
        // Conversion from another error makes a new one with its own place of throwing, so the
        // report has to name this test and not deep.cpp.
        BOOST_THROW_EXCEPTION(DORUZOSessionException(original));
    } catch (const DORUZOSessionException& error) {
        EXPECT_EQ(error.getMessage(), "lost");
        EXPECT_EQ(error.getResultCode(), 0x8011);
        const std::string report = getExceptionMessage(error);
        EXPECT_EQ(report.find("deep.cpp"), std::string::npos) << report;
        EXPECT_NE(report.find("ExceptionTest.cpp"), std::string::npos) << report;
    }
}

TEST(ExceptionFamily, DefaultsAndCopies) {
    EXPECT_STREQ(QOException().what(), "QOException");
    EXPECT_EQ(QOException().getResultCode(), 0x8000);
    EXPECT_STREQ(QOSocketException().what(), "QOSocketException");
    EXPECT_EQ(QOException("x", 0x8011).getResultCode(), 0x8011);

    const auto original =
        caught<QOIOInternalException>(raisedAt(QOIOInternalException("io"), "/main/io.cpp", 5));
    // The copy is what is being tested: unlike the conversion above, it keeps the original's
    // location.
    const QOIOInternalException copy(original);  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(getExceptionMessage(copy), "Exception: io\nSource: io.cpp(5)");
}

}  // namespace
}  // namespace kelvor
