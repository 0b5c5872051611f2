/*
 * Checks two lookups on a path and signal pair parsed from one node string: the signal code and
 * the hardware trigger mask. Both run on the same pair and are judged separately, so a name can
 * have a code and still be refused a mask. A refusal is a QOAPIException whose text names the
 * pair.
 */
#include "module/TriggerSignal.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "client/QOAPIException.hpp"

namespace kelvor {
namespace {

TEST(TriggerSignal, NamesGiveSignalCodesAndHardwareMasks) {
    struct Case {
        const char* node;
        std::optional<uint64_t> signal;  // none: refused
        std::optional<uint64_t> mask;
    };
    // Upper and lower case match alike. The trig names here get code 254, even triggered, which
    // has no mask; the mask lookup is stricter and refuses that name, and also trigin1 under imps.
    const Case cases[] = {
        {"/dev8/demods/3/sample.R", 2, std::nullopt},
        {"/dev8/imps/0/sample.absz", 2, std::nullopt},
        {"/dev8/demods/0/sample.frequency", 4, std::nullopt},
        {"/dev8/demods/0/sample.phasez", 3, std::nullopt},
        {"/dev8/demods/0/sample.phase", 5, std::nullopt},
        {"/DEV8/Demods/0/Sample.X", 0, std::nullopt},
        {"/dev8/demods/0/sample.dio", 255, std::nullopt},
        {"/dev8/auxins/0/sample.x", std::nullopt, std::nullopt},
        {"/dev8/auxins/0/sample.auxin1", 7, std::nullopt},
        {"/dev8/cnts/0/sample.value", 255, std::nullopt},
        {"/dev8/cnts/0/sample", 255, std::nullopt},
        {"/dev8/demods/0/sample.trigin1", 254, 4},
        {"/dev8/demods/0/sample.TrigIn3", 254, 1},
        {"/dev8/demods/0/sample.trigdemod2phase", 254, 512},
        {"/dev8/demods/0/sample.trigawgmarker4", 254, 131072},
        {"/dev8/imps/0/sample.trigin1", 254, std::nullopt},
        {"/dev8/demods/0/sample.triggered", 254, std::nullopt},
        {"/dev8/demods/0/samples.x", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const PathSignalPair pair(c.node);
        if (c.signal) {
            EXPECT_EQ(signalIndexFromNode(pair), *c.signal);
        } else {
            EXPECT_THROW(signalIndexFromNode(pair), QOAPIException);
        }
        // An empty mask means that the pair must be refused, not that its mask is 0.
        if (c.mask) {
            EXPECT_EQ(hwTriggerIndexFromNode(pair), *c.mask);
        } else {
            EXPECT_THROW(hwTriggerIndexFromNode(pair), QOAPIException);
        }
    }
}

TEST(TriggerSignal, ErrorsNameThePair) {
    try {
        signalIndexFromNode(PathSignalPair("/dev8/auxins/0/sample.x"));
        // FAIL() returns from the test, so the second lookup is not tried if the first one does
        // not throw.
        FAIL() << "no error";
    } catch (const QOAPIException& error) {
        EXPECT_STREQ(error.what(), "Illegal source path/signal for trigger: /dev8/auxins/0/sample.x");
    }
    try {
        hwTriggerIndexFromNode(PathSignalPair("/dev8/demods/0/sample.triggered"));
        FAIL() << "no error";
    } catch (const QOAPIException& error) {
        EXPECT_STREQ(error.what(), "Illegal source path/signal for HW trigger: /dev8/demods/0/sample.triggered");
    }
}

}  // namespace
}  // namespace kelvor
