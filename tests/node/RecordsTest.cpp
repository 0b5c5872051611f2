// Sample and wave records: defaults, scope and PWA waves from events, the vector block assembler.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"
#include "base/LogCapture.hpp"

namespace kelvor {
namespace {

using test::EventBuilder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(Records, DefaultsMarkMissingValuesAsNaN) {
    EXPECT_TRUE(std::isnan(CoreDouble().value));
    EXPECT_EQ(CoreInteger().value, 0);
    const qoDemodSample demod;
    EXPECT_TRUE(std::isnan(demod.x) && std::isnan(demod.auxin1));
    EXPECT_EQ(demod.bits, 0u);
    EXPECT_TRUE(std::isnan(CoreImpedanceSample().bias));
    EXPECT_EQ(qoPwaWave().harmonic, 1u);
    EXPECT_EQ(qoPwaWave().frequency, 0.0);
    const qoScopeWave scope;
    EXPECT_TRUE(std::isnan(scope.dt));
    EXPECT_TRUE(std::isnan(scope.channelscaling[3]) && std::isnan(scope.channeloffset[0]));
    EXPECT_EQ(scope.clockBase, 1.0 / 210e6);
    // A node without chunks still answers: getLastValue gives a default value with time stamp 0,
    // and getLastDouble gives NaN for scalars and demodulator samples alike.
    auto node = boost::make_shared<qoData<CoreDouble>>(1);
    EXPECT_EQ(node->getLastValue().timestamp, 0u);
    EXPECT_TRUE(std::isnan(node->getLastDouble()));
    EXPECT_TRUE(std::isnan(boost::make_shared<qoData<qoDemodSample>>(1)->getLastDouble()));
}

class ScopeEvent : public ::testing::Test {
protected:
    // Leaves every channel disabled. The braces zero the fields not set here, which the checks on
    // channel count and offsets rely on. perChannel counts the samples of one channel, not of the
    // whole event.
    static QOScopeShot shot(uint8_t format, uint32_t perChannel) {
        QOScopeShot s{};
        s.timeStamp = 1000000;
        s.triggerTimeStamp = 999000;
        s.dt = 1e-6;  // 210 ticks at the default clock base
        s.sampleFormat = format;
        s.sampleCount = perChannel;
        s.totalSamples = 4096;
        s.blockMarker = 1;
        s.channelScaling[0] = 0.5f;
        return s;
    }
};

TEST_F(ScopeEvent, ChannelsWithoutEnableStillCountAsOneAndDateTheFirstSample) {
    std::vector<int16_t> samples(100, 3);
    EventBuilder event(QO_VALUE_TYPE_SCOPE_WAVE);
    event.add(shot(QOScopeShot::kSampleFormat16, 100)).bytes(samples.data(), 200);
    // The clock base turns dt into ticks: 1e-6 s at 210e6 ticks per second is 210. The record's
    // time stamp belongs to the last sample, so the first of 100 lies 210 * 99 = 20790 ticks
    // earlier, at 979210.
    const qoScopeWave wave(*event, 1.0 / 210e6);
    EXPECT_EQ(wave.channelCount, 1u);
    EXPECT_EQ(wave.data16.size(), 100u);
    EXPECT_TRUE(wave.data32.empty());
    EXPECT_EQ(wave.firstSampleTimestamp, 1000000u - 210u * 99u) << "99 steps before the last sample";
    EXPECT_EQ(wave.triggertimestamp, 999000u);
    EXPECT_EQ(wave.channelscaling[0], 0.5f);
    EXPECT_EQ(wave.channeloffset[0], 0.0);
    EXPECT_EQ(wave.totalsamples, 4096u);
}

TEST_F(ScopeEvent, TheSampleFormatChoosesWhereSamplesGo) {
    QOScopeShot twoChannels = shot(QOScopeShot::kSampleFormat32, 2);
    twoChannels.channelEnable[0] = twoChannels.channelEnable[1] = 1;
    const int32_t samples[4] = {1, -1, 2, -2};
    const qoScopeWave wide(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE).add(twoChannels).bytes(samples, 16), 1e-9);
    EXPECT_EQ(wide.channelCount, 2u);
    EXPECT_THAT(wide.data32, ElementsAre(1, -1, 2, -2));
    EXPECT_TRUE(wide.data16.empty());

    test::LogCapture log;
    // Format 2 is neither of the integer formats. The event is logged rather than refused with an
    // exception, and sampleCount drops from 2 to 0 to agree with the empty vectors.
    const qoScopeWave floats(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE).add(shot(2, 2)).bytes(samples, 8), 1e-9);
    EXPECT_TRUE(floats.data16.empty() && floats.data32.empty());
    EXPECT_EQ(floats.sampleCount, 0u) << "a record without samples says so";
    EXPECT_THAT(log.records(),
                Contains("[error] Float sample type is not yet supported, data was not processed."));
}

TEST_F(ScopeEvent, OversizedEventsAreCutToTheEventSizeAndCountWhatIsKept) {
    test::LogCapture log;
    // No sample bytes are added, since only sizes are checked. 3000000 samples of 16 bits would
    // take 6000000 bytes; the limit of 4194208 bytes leaves 2097104 of them.
    const qoScopeWave narrow(
        *EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE).add(shot(QOScopeShot::kSampleFormat16, 3000000)), 1e-9);
    EXPECT_EQ(narrow.data16.size(), 4194208u / 2);
    EXPECT_EQ(narrow.sampleCount, 4194208u / 2);
    // The way back to the first sample uses the announced 3000000, not the kept count. It is
    // longer than the time stamp 1000000, so the unsigned result wraps. The quotient is truncated
    // because 1e-6 / 1e-9 need not come out as exactly 1000.
    EXPECT_EQ(narrow.firstSampleTimestamp,
              1000000u - static_cast<uint64_t>(std::trunc(1e-6 / 1e-9)) * (3000000u - 1))
        << "dated by the whole shot";
    const qoScopeWave wide(
        *EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE).add(shot(QOScopeShot::kSampleFormat32, 3000000)), 1e-9);
    EXPECT_EQ(wide.data32.size(), 4194208u / 4);
    EXPECT_EQ(wide.sampleCount, 4194208u / 4);
    EXPECT_THAT(
        log.records(),
        Contains("[warning] Bad sample count 3000000 in scope event, truncating to the max event size."));

    // Three channels: the cut keeps whole frames of interleaved samples.
    QOScopeShot threeChannels = shot(QOScopeShot::kSampleFormat16, 1000000);
    threeChannels.channelEnable[0] = threeChannels.channelEnable[1] = threeChannels.channelEnable[3] = 1;
    const qoScopeWave three(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE).add(threeChannels), 1e-9);
    // 2097104 values would fit, but 2097104 / 3 gives 699034 whole frames, so 2097102 values are
    // kept and the last two are dropped.
    EXPECT_EQ(three.sampleCount, 4194208u / 2 / 3);
    EXPECT_EQ(three.data16.size(), three.sampleCount * 3);

    // The longer record of value type 36 leaves less room: the copy stops at the end of the data area.
    QOScopeShotEx ex{};
    ex.shot = shot(QOScopeShot::kSampleFormat16, 3000000);
    ex.channelOffset[2] = 0.25;
    const qoScopeWave withOffsets(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE_EX).add(ex), 1e-9);
    // The room is the data area less the longer record, halved for 16-bit samples. With one
    // channel, sampleCount equals the length of the vector.
    EXPECT_EQ(withOffsets.data16.size(), (QOEvent::kDataAreaSize - sizeof(QOScopeShotEx)) / 2);
    EXPECT_EQ(withOffsets.sampleCount, withOffsets.data16.size());
    EXPECT_EQ(withOffsets.channeloffset[2], 0.25);
}

TEST_F(ScopeEvent, TheOlderFormIsOneChannelWithoutTimeStamps) {
    test::LogCapture log;
    // The announced count is one above the limit: 0x1ffff4 is 2097140 and the record asks for
    // 2097141. The constructor gets no clock base for this form.
    const QOScopeShotV1 old{2e-6, 0x102, 0x203, QOScopeShotV1::kFilledMarker, 0x1ffff4 + 1};
    const qoScopeWave wave(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE_OLD).add(old));
    EXPECT_EQ(wave.data16.size(), 0x1ffffu * 16 + 4);
    EXPECT_EQ(wave.sampleCount, 0x1ffff4u);
    // The total follows the cut count here, while the newer form takes it from the record's
    // totalSamples.
    EXPECT_EQ(wave.totalsamples, 0x1ffff4u);
    EXPECT_EQ(wave.timestamp, 0u);
    EXPECT_EQ(wave.channelenable[0], 1);
    EXPECT_EQ(wave.channelinput[0], 0x02);
    EXPECT_EQ(wave.triggerinput, 0x03);
    EXPECT_EQ(wave.channelbwlimit[0], 0xFF);
    EXPECT_EQ(wave.flags, 1);
    EXPECT_EQ(wave.blockmarker, 1);
    EXPECT_THAT(log.records(),
                Contains("[error] Bad sample count 2097141 in scope event (v1), truncating to the max "
                         "event size."));
}

TEST(PwaWave, IsBuiltFromTheEventWithLazyMagnitudeAndPhase) {
    QOPwaWave header{};
    header.timeStamp = 44;
    header.sampleCount = 1000;
    header.harmonic = 2;
    header.binCount = 2;
    header.frequency = 1e3;
    header.overflow = 0x80;
    EventBuilder event(QO_VALUE_TYPE_PWA_WAVE);
    // The first bin holds 3 and 4, so its magnitude is 5. The second holds 0 and -1, so its phase
    // is atan2(-1, 0) = -pi / 2.
    event.add(header).add(QOPwaSample{0.1, 3, 4, 9, 0}).add(QOPwaSample{0.2, 0, -1, 1, 0});
    const qoPwaWave wave(*event);
    EXPECT_EQ(wave.timestamp, 44u);
    EXPECT_EQ(wave.harmonic, 2u);
    EXPECT_EQ(wave.overflow, 0x80);
    ASSERT_EQ(wave.bins.size(), 2u);
    // This check must come before selectSignal, which computes the magnitude and stores it in the
    // bin although the wave is const. Afterwards r would be 5 and not NaN.
    EXPECT_TRUE(std::isnan(wave.bins[0].r));
    EXPECT_EQ(selectSignal(wave.bins[0], 2), 5.0);
    EXPECT_EQ(wave.bins[0].r, 5.0);
    EXPECT_EQ(selectSignal(wave.bins[0], 4), 9.0);
    EXPECT_DOUBLE_EQ(selectSignal(wave.bins[1], 3), -M_PI / 2);
    EXPECT_THAT([&] { selectSignal(wave.bins[0], 5); },
                ThrowsMessage<QOAPIException>(HasSubstr("Illegal signal index.")));
}

class VectorTransfer : public ::testing::Test {
public:
    // Hands over one block of a transfer of six elements, two per block: a full transfer is blocks
    // 0, 1, 2 at offsets 0, 2, 4, counted in elements and not bytes. It is public because the
    // fault lambdas call it through a VectorTransfer reference, which protected access would
    // refuse in the derived test class.
    void block(uint32_t index, uint64_t offset, uint8_t type = QO_VECTOR_ELEMENT_TYPE_UINT32,
               uint32_t sequence = 1) {
        // The elements must lie right behind the record: addBlock gets a reference to the record
        // alone and finds them in the memory that follows.
        struct {
            QOVectorData record;
            uint32_t elements[2];
        } raw{};
        raw.record.timestamp = 100 + index;
        raw.record.reserved = sequence;
        raw.record.blockIndex = index;
        raw.record.totalElements = 6;
        raw.record.blockOffset = offset;
        raw.record.blockElements = 2;
        raw.record.elementType = type;
        raw.elements[0] = index;
        raw.elements[1] = index;
        assembler.addBlock(raw.record);
    }

    CoreVectorData::BlockAssembler assembler;
    test::LogCapture log;
};

TEST_F(VectorTransfer, CompletesAfterTheLastMatchingBlock) {
    block(0, 0);
    block(1, 2);
    EXPECT_FALSE(assembler.complete);
    block(2, 4);
    EXPECT_TRUE(assembler.complete);
    EXPECT_EQ(assembler.buffer.size(), 24u);
    // The first block's stamp is kept; blocks 1 and 2 carry 101 and 102.
    EXPECT_EQ(assembler.timestamp, 100u);
    // Byte 8 starts the third element, the first one of block 1, whose low byte is 1 on a
    // little-endian machine.
    EXPECT_EQ(assembler.buffer[8], 1);
}

TEST_F(VectorTransfer, ErrorsAbandonTheTransferUntilTheNextFirstBlock) {
    struct Case {
        const char* name;
        std::function<void(VectorTransfer&)> fault;
        std::string message;
    };
    // Each fault follows a good block 0, after which index 1, offset 2, sequence 1 and the UINT32
    // type are expected. Block 2 also misses the expected offset, but is reported as a lost block.
    const std::vector<Case> cases = {
        {"lost block", [](VectorTransfer& t) { t.block(2, 4); },
         "[error] Vector transfer: lost block(s) 1 - 1"},
        {"offset", [](VectorTransfer& t) { t.block(1, 3); },
         "[error] Vector transfer: block offset inconsistency 2 != 3"},
        {"sequence", [](VectorTransfer& t) { t.block(1, 2, QO_VECTOR_ELEMENT_TYPE_UINT32, 9); },
         "[error] Vector transfer: sequence number has changed during transfer: 1->9"},
        {"type", [](VectorTransfer& t) { t.block(1, 2, QO_VECTOR_ELEMENT_TYPE_FLOAT); },
         "[error] Vector transfer: element type has changed during transfer: 2->4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block(0, 0);
        c.fault(*this);
        EXPECT_FALSE(assembler.inProgress);
        // Block 3 cannot start a transfer and none is running, so it is only logged. The next
        // block 0 clears the failed state; no separate reset is needed.
        block(3, 6);
        EXPECT_FALSE(assembler.complete);
        EXPECT_THAT(log.records(), Contains(c.message));
        EXPECT_THAT(log.records(),
                    Contains("[error] Vector transfer: skipped block 3 due to previous errors"));
    }
    block(0, 0);
    block(1, 2);
    block(2, 4);
    EXPECT_TRUE(assembler.complete);
}

TEST_F(VectorTransfer, AFirstBlockMustStartAtZeroWithAKnownType) {
    // Both blocks have index 0 but are refused before a transfer begins, the first for its type
    // and the second for its offset.
    block(0, 0, 7);
    EXPECT_FALSE(assembler.inProgress);
    block(0, 2);
    EXPECT_FALSE(assembler.inProgress);
    EXPECT_THAT(log.records(), Contains("[error] Vector transfer: invalid vector element type 7"));
    EXPECT_THAT(log.records(),
                Contains("[error] Vector transfer: invalid block offset 2 for the first block"));
}

}  // namespace
}  // namespace kelvor
