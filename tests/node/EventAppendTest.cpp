// Filling nodes of the other element types from data-server events.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"

namespace kelvor {
namespace {

using test::EventBuilder;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// The chunk is needed because a node without one refuses events.
template <typename T>
boost::shared_ptr<qoData<T>> nodeWithOneChunk() {
    auto node = boost::make_shared<qoData<T>>(1);
    node->addChunks(1);
    return node;
}

TEST(EventAppend, DoublesAndIntegersTakeTheirTimeStampFromTheValueType) {
    auto plain = nodeWithOneChunk<CoreDouble>();
    // A preset stamp shows that plain doubles, which carry no time, leave the header alone while
    // their elements get time 0.
    plain->lastDataChunk().timestamp = 55;
    plain->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE).add(1.5).add(2.5));
    EXPECT_EQ(test::timesOf(plain->lastDataChunk()), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(plain->lastDataChunk().timestamp, 55u);
    EXPECT_EQ(plain->getLastDouble(), 2.5);

    auto stamped = nodeWithOneChunk<CoreDouble>();
    stamped->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE_TS).add(QODoubleDataTS{7, 0.25}));
    EXPECT_EQ(stamped->lastDataChunk().timestamp, 7u);
    EXPECT_EQ(stamped->lastValue.value, 0.25);

    auto integers = nodeWithOneChunk<CoreInteger>();
    // The integer is read back through the double accessor, which converts it.
    integers->appendData(*EventBuilder(QO_VALUE_TYPE_INTEGER).add(int64_t{7}));
    EXPECT_EQ(integers->getLastDouble(), 7.0);
    integers->appendData(*EventBuilder(QO_VALUE_TYPE_INTEGER_TS).add(QOIntegerDataTS{9, -3}));
    EXPECT_EQ(integers->lastDataChunk().timestamp, 9u);
    EXPECT_EQ(integers->getLastValue().value, -3);
}

TEST(EventAppend, AnEmptyEventLeavesACommonNodeUnchanged) {
    auto node = nodeWithOneChunk<CoreDouble>();
    node->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE_TS).add(QODoubleDataTS{7, 0.25}));
    // The event has the right type but no records, so neither the stored element nor the header
    // stamp may move.
    node->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE_TS));
    EXPECT_EQ(node->lastDataChunk().data.size(), 1u);
    EXPECT_EQ(node->lastDataChunk().timestamp, 7u);
}

TEST(EventAppend, TimeStampsGoingBackwardsAreKeptAndFollowed) {
    auto node = nodeWithOneChunk<CoreDouble>();
    node->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE_TS).add(QODoubleDataTS{70, 1}));
    // The chunk stamp is that of the latest element, not the largest one: after 70 and then 30 it
    // reads 30, and both elements stay.
    node->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE_TS).add(QODoubleDataTS{30, 2}));
    EXPECT_EQ(node->lastDataChunk().timestamp, 30u);
    EXPECT_EQ(node->lastDataChunk().data.size(), 2u);
}

TEST(EventAppend, RecordsAreCopiedFieldByField) {
    auto replies = nodeWithOneChunk<CoreAsyncReply>();
    // The fields hold different values, so a swap of two of them in the copy would show. 0xFFFF
    // checks that the result code is not read as a negative number.
    replies->appendData(*EventBuilder(QO_VALUE_TYPE_ASYNC_REPLY).add(QOAsyncReply{5, 4, 3, 0xFFFF, 99}));
    const CoreAsyncReply& reply = replies->getLastValue();
    EXPECT_EQ(reply.sampletimestamp, 4u);
    EXPECT_EQ(reply.command, 3u);
    EXPECT_EQ(reply.resultcode, 0xFFFFu);
    EXPECT_EQ(reply.tag, 99u);

    auto counters = nodeWithOneChunk<CoreCounterSample>();
    // The negative count checks that the sign survives the copy.
    counters->appendData(*EventBuilder(QO_VALUE_TYPE_CNT_SAMPLE).add(QOCounterSample{8, -12, 3, 0}));
    EXPECT_EQ(counters->getLastValue().counter, -12);
    EXPECT_EQ(counters->getLastValue().id, 3u);

    auto dio = nodeWithOneChunk<qoDioSample>();
    dio->appendData(*EventBuilder(QO_VALUE_TYPE_DIO_SAMPLE).add(QODIOSample{8, 0xA5, 0xFFFFFFFF}));
    EXPECT_EQ(dio->getLastValue().bits, 0xA5u);

    auto aux = nodeWithOneChunk<qoAuxInSample>();
    aux->appendData(*EventBuilder(QO_VALUE_TYPE_AUXIN_SAMPLE).add(QOAuxInSample{8, 0.5, -0.5}));
    EXPECT_EQ(aux->getLastValue().ch1, -0.5);

    auto impedance = nodeWithOneChunk<CoreImpedanceSample>();
    // Apart from the stamp, the fields are numbered by position, so flags must read 5 and bias 10.
    // A field skipped or added in the copy would shift the later ones.
    impedance->appendData(*EventBuilder(QO_VALUE_TYPE_IMPEDANCE_SAMPLE)
                               .add(QOImpedanceSample{8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(impedance->getLastValue().flags, 5u);
    EXPECT_EQ(impedance->getLastValue().bias, 10.0);
    EXPECT_EQ(impedance->lastDataChunk().timestamp, 8u);
}

TEST(EventAppend, OldTreeChangesAdvanceTheChunkTimeStampOncePerEvent) {
    auto node = nodeWithOneChunk<qoTreeChanged>();
    // Old change records have no time of their own. After two events, the second of them empty,
    // the chunk stamp reads 2, while the stored element keeps time 0.
    QOTreeChangeOld change{2, {}};
    std::strcpy(change.name, "/dev1/demods");
    node->appendData(*EventBuilder(QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD).add(change).add(change));
    node->appendData(*EventBuilder(QO_VALUE_TYPE_TREE_CHANGE_DATA_OLD));
    EXPECT_EQ(node->lastDataChunk().timestamp, 2u);
    EXPECT_EQ(node->lastDataChunk().data.size(), 2u);
    EXPECT_EQ(node->getLastValue().name, "/dev1/demods");
    EXPECT_EQ(node->getLastValue().timestamp, 0u);

    // This record type brings its own time, so the chunk stamp jumps from the counted 2 to 40.
    QOTreeChange stamped{40, 1, {}};
    std::memset(stamped.name, 'a', sizeof(stamped.name));  // no terminator: the name stops at the field's end
    node->appendData(*EventBuilder(QO_VALUE_TYPE_TREE_CHANGE_DATA).add(stamped));
    EXPECT_EQ(node->lastDataChunk().timestamp, 40u);
    EXPECT_EQ(node->getLastValue().name, std::string(36, 'a'));
}

TEST(EventAppend, ByteArraysBecomeStrings) {
    auto node = nodeWithOneChunk<std::string>();
    // The payload is a 32-bit length followed by that many bytes without a terminator. With no
    // time in it, the chunk stamp stays at 0.
    const uint32_t length = 5;
    node->appendData(*EventBuilder(QO_VALUE_TYPE_BYTE_ARRAY).bytes(&length, 4).bytes("hello", 5));
    EXPECT_EQ(node->getLastValue(), "hello");
    EXPECT_EQ(node->lastDataChunk().timestamp, 0u);

    const uint64_t ts = 123;
    const uint32_t two = 2;
    // The stamped form puts a 64-bit time before the length, and that time reaches the chunk
    // header because a string element has no place for it.
    node->appendData(*EventBuilder(QO_VALUE_TYPE_BYTE_ARRAY_TS).bytes(&ts, 8).bytes(&two, 4).bytes("ok", 2));
    EXPECT_EQ(node->getLastValue(), "ok");
    EXPECT_EQ(node->lastDataChunk().timestamp, 123u);
    EXPECT_EQ(node->lastDataChunk().data.size(), 2u);
}

TEST(EventAppend, ScopeEventsAppendOneWaveAndOtherEventsAreRefused) {
    auto node = nodeWithOneChunk<qoScopeWave>();
    QOScopeShot shot{};
    shot.timeStamp = 1000;
    shot.sampleFormat = QOScopeShot::kSampleFormat16;
    shot.sampleCount = 2;
    const int16_t samples[2] = {1, 2};
    // Two 16-bit samples take 4 bytes after the shot header. The event's count is set to 3, yet
    // one wave must come out, so the count does not decide how many are appended.
    node->appendData(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE).add(shot).bytes(samples, 4).count(3));
    EXPECT_EQ(node->lastDataChunk().data.size(), 1u);
    // The scope appender reserves room ahead, so the capacity is far above the single wave stored.
    EXPECT_GE(node->lastDataChunk().data.capacity(), 100u);
    EXPECT_EQ(node->lastDataChunk().timestamp, 1000u);
    EXPECT_EQ(node->lastDataChunk().data.back().data16, (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(node->lastValue.timestamp, 0u);  // the scope appender leaves the last value alone

    // The type is checked before anything is stored, so the refused event leaves the one wave in
    // place.
    EXPECT_THAT([&] { node->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE).add(1.0)); },
                ThrowsMessage<QOException>(HasSubstr("Attempt to append non-scope event to scope data")));
    EXPECT_EQ(node->lastDataChunk().data.size(), 1u);

    // The older shot layout is accepted by the same node and adds a second wave, but the chunk
    // stamp stays at the 1000 of the first.
    QOScopeShotV1 old{1e-6, 0, 0, 0, 1};
    const int16_t one = 5;
    node->appendData(*EventBuilder(QO_VALUE_TYPE_SCOPE_WAVE_OLD).add(old).bytes(&one, 2));
    EXPECT_EQ(node->lastDataChunk().data.size(), 2u);
    EXPECT_EQ(node->lastDataChunk().timestamp, 1000u);
}

TEST(EventAppend, AVectorTransferBecomesOneElementWhenComplete) {
    auto node = nodeWithOneChunk<CoreVectorData>();
    // Builds one block of a four-element transfer. Offset and length count elements, not bytes,
    // and the values run on from first, so blocks (0, 0, 2, 1) and (1, 2, 2, 3) together carry 1,
    // 2, 3, 4.
    auto block = [](uint32_t index, uint64_t offset, uint32_t elements, uint8_t first) {
        EventBuilder event(QO_VALUE_TYPE_VECTOR_DATA, "/dev1/vector");
        QOVectorData record{};
        // Each block gets a different time, so the test can tell which one the finished element
        // takes.
        record.timestamp = 77 + index;
        record.blockIndex = index;
        record.totalElements = 4;
        record.blockOffset = offset;
        record.blockElements = elements;
        record.elementType = QO_VECTOR_ELEMENT_TYPE_UINT16;
        const uint16_t values[2] = {first, static_cast<uint16_t>(first + 1)};
        event.add(record).bytes(values, sizeof(values));
        return event;
    };
    // Two of four elements have arrived, so the partial transfer is held back and the chunk stays
    // empty.
    node->appendData(*block(0, 0, 2, 1));
    EXPECT_TRUE(node->lastDataChunk().data.empty());
    node->appendData(*block(1, 2, 2, 3));
    ASSERT_EQ(node->lastDataChunk().data.size(), 1u);
    const CoreVectorData& made = node->lastDataChunk().data.back();
    // The first block's time, 77, is kept; the block that completed the transfer had 78.
    EXPECT_EQ(made.timestamp, 77u);
    EXPECT_EQ(made.elementType, QO_VECTOR_ELEMENT_TYPE_UINT16);
    // The data is kept as raw bytes with the low byte first, so four 16-bit values become eight
    // bytes.
    EXPECT_EQ(made.data, (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 4, 0}));
    EXPECT_EQ(node->lastDataChunk().timestamp, 77u);
    // The assembler is back in its idle state after the hand-over, ready for a new transfer to
    // start from nothing.
    EXPECT_FALSE(node->lastValue.assembler.complete);
    EXPECT_FALSE(node->lastValue.assembler.inProgress);
}

TEST(EventAppend, ReplaceDataClearsTheLastChunkAndItsHeader) {
    auto node = nodeWithOneChunk<CoreDouble>();
    node->appendData(
        *EventBuilder(QO_VALUE_TYPE_DOUBLE_TS).add(QODoubleDataTS{7, 1}).add(QODoubleDataTS{8, 2}));
    // Both header fields are moved off their defaults so that the reset by replaceData can be
    // seen.
    node->setFillGapsOfAllChunks(true);
    node->lastDataChunk().trigger = 4;
    // The new time 3 is below the old 8. Had the old elements or header survived, the list of
    // times or the flags would differ.
    node->replaceData(*EventBuilder(QO_VALUE_TYPE_DOUBLE_TS).add(QODoubleDataTS{3, 9}));
    EXPECT_EQ(test::timesOf(node->lastDataChunk()), (std::vector<uint64_t>{3}));
    EXPECT_FALSE(node->lastDataChunk().fillGaps);
    EXPECT_EQ(node->lastDataChunk().trigger, 0u);
    EXPECT_EQ(node->lastDataChunk().timestamp, 3u);

    auto sweeps = nodeWithOneChunk<CoreSweeperWave>();
    sweeps->lastDataChunk().data.emplace_back();
    // A sweeper node takes no elements from events, so the one placed by hand stays alone.
    sweeps->appendData(*EventBuilder(QO_VALUE_TYPE_DOUBLE).add(1.0));
    EXPECT_EQ(sweeps->lastDataChunk().data.size(), 1u);
    // Replacing still clears the chunk first, and as the event adds nothing, it ends up empty.
    sweeps->replaceData(*EventBuilder(QO_VALUE_TYPE_DOUBLE).add(1.0));
    EXPECT_TRUE(sweeps->lastDataChunk().data.empty());
}

TEST(EventAppend, NodesWithoutChunksRefuseEvents) {
    // With no chunk there is nowhere to write. Replacing fails in the same way even with an empty
    // event, since it must reach the last chunk to clear it.
    auto node = boost::make_shared<qoData<qoDemodSample>>(1);
    const auto emptyData = HasSubstr("Accessing last data chunk on empty data.");
    EXPECT_THAT([&] { node->appendData(*EventBuilder(QO_VALUE_TYPE_DEMOD_SAMPLE).add(test::demod(1))); },
                ThrowsMessage<QOAPIException>(emptyData));
    EXPECT_THAT([&] { node->replaceData(*EventBuilder(QO_VALUE_TYPE_DEMOD_SAMPLE)); },
                ThrowsMessage<QOAPIException>(emptyData));
}

}  // namespace
}  // namespace kelvor
