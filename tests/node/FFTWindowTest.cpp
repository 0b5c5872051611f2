/*
 * Writes the gain, noise bandwidth and weights of each window kind at several lengths to a text
 * file and lets a Python script judge them by its exit status. Unknown kinds must be refused both
 * by the check and by the factory.
 */
#include "node/FFTWindow.hpp"
#include "support/CheckoutPaths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {
namespace {

TEST(FFTWindow, WeightsAndConstantsAgreeWithScipy) {
    test::TempFolder folder;
    const std::string file = (folder.path() / "windows.txt").string();
    {
        // The inner scope closes the stream, so the file is complete before the script reads it.
        std::ofstream out(file);
        // Seventeen significant digits bring a double back unchanged from text.
        out.precision(17);
        for (int32_t kind = FFT_WINDOW_RECTANGULAR; kind <= FFT_WINDOW_BLACKMAN_HARRIS; ++kind) {
            // Lengths 1 and 2 cover the degenerate windows, 7 an odd length.
            for (const uint64_t n : {1, 2, 7, 16, 4096}) {
                const auto window = createFFTWindow(kind, n);
                out << kind << ' ' << n << ' ' << window->coherentGain() << ' ' << window->noiseBandwidth();
                for (uint64_t i = 0; i < n; ++i) {
                    out << ' ' << window->value(i);
                }
                out << '\n';
            }
        }
    }
    const std::string check =
        "/usr/bin/python3 " + test::sourceDir().string() + "/tests/node/check_fft_windows.py " + file;
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

TEST(FFTWindow, UnknownKindsAreRefused) {
    for (const int32_t kind : {-1, 4, 7}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(isFFTWindowKind(kind));
        EXPECT_THAT([kind] { createFFTWindow(kind, 16); },
                    ::testing::ThrowsMessage<QOAPIException>(::testing::HasSubstr("Unknown FFT window function.")));
    }
}

}  // namespace
}  // namespace kelvor
