/*
 * Tests vector transfers in both directions. Blocks given to a SimVectorAssembler must arrive in
 * sequence and end up as the bytes of a node; encodeVectorEvents() cuts a node's bytes into blocks
 * again, one event each. The byte offsets in the last test spell out the layout of such an event.
 */
#include "client/LittleEndian.hpp"
#include "sim/VectorTransfer.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// Builds a block of 16-bit elements, which is element type 1. Total and offset count elements, not
// bytes.
SimVectorBlock block(std::uint64_t total, std::uint64_t offset, const std::vector<std::uint16_t>& elements) {
    SimVectorBlock made;
    made.totalElements = total;
    made.offset = offset;
    made.elementCount = static_cast<std::uint32_t>(elements.size());
    made.elementType = 1;
    made.elements = reinterpret_cast<const std::uint8_t*>(elements.data());
    return made;
}

TEST(VectorTransferTest, AssemblesConsecutiveBlocksIntoTheNode) {
    SimNode node;
    SimVectorAssembler assembler;
    bool completed = false;
    const std::vector<std::uint16_t> first{1, 2, 3}, second{4, 5};
    // Zero means that the block was accepted; completed tells apart the block that fills the
    // total.
    EXPECT_EQ(assembler.add(block(5, 0, first), node, completed), 0);
    EXPECT_FALSE(completed);
    EXPECT_EQ(assembler.status(), SimVectorStatus::inProgress);
    EXPECT_EQ(assembler.add(block(5, 3, second), node, completed), 0);
    EXPECT_TRUE(completed);
    EXPECT_EQ(assembler.status(), SimVectorStatus::idle);
    // Five elements of two bytes; the last one starts at byte 8.
    ASSERT_EQ(node.bytes.size(), 10u);
    EXPECT_EQ(readLittleEndian<std::uint16_t>(reinterpret_cast<const std::uint8_t*>(node.bytes.data()) + 8),
              5);
    EXPECT_EQ(node.vectorElementType, 1);
}

TEST(VectorTransferTest, RefusesBlocksThatDoNotContinueTheTransfer) {
    const std::vector<std::uint16_t> two{1, 2};
    struct Case {
        const char* what;
        SimVectorBlock second;
    };
    // Each case follows a first block that filled elements 0 and 1 of 6, so the next has to start
    // at 2. The gap starts at 4, the other total says 7, and five elements from 2 on would end at
    // 7.
    const Case cases[] = {{"gap", block(6, 4, two)},
                          {"other total", block(7, 2, two)},
                          {"beyond the end", block(6, 2, std::vector<std::uint16_t>(5))}};
    for (const auto& c : cases) {
        SimNode node;
        SimVectorAssembler assembler;
        bool completed = false;
        ASSERT_EQ(assembler.add(block(6, 0, two), node, completed), 0);
        EXPECT_NE(assembler.add(c.second, node, completed), 0) << c.what;
        EXPECT_EQ(assembler.status(), SimVectorStatus::failed) << c.what;
        // A failed transfer leaves nothing in the node, not even its accepted first block.
        EXPECT_TRUE(node.bytes.empty());
    }
    SimNode node;
    SimVectorAssembler assembler;
    bool completed = false;
    EXPECT_NE(assembler.add(block(6, 2, two), node, completed), 0) << "no transfer started";
    // Complete in itself, two elements of two, so only the type can be the reason for refusing it.
    auto wrongType = block(2, 0, two);
    wrongType.elementType = 7;
    EXPECT_NE(assembler.add(wrongType, node, completed), 0);
}

TEST(VectorTransferTest, EventsCarryTheVectorInWordAlignedBlocks) {
    SimNode node;
    node.path = "/dev1/awgs/0/waveform/waves/0";
    node.vectorElementType = 5;
    node.bytes.assign(40, 'x');  // five doubles
    node.timestamp = 77;
    // 40 bytes in blocks of at most 16 give 16, 16 and 8.
    const auto events = encodeVectorEvents(node, 16);
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Past the first 12 bytes comes the value message: type, count and path length in 8 bytes,
        // then the path, then the block.
        const std::uint8_t* p = events[i]->data() + 12;
        EXPECT_EQ(readLittleEndian<std::uint16_t>(p), 67);
        EXPECT_EQ(readLittleEndian<std::uint32_t>(p + 2), 1u);
        const std::uint8_t* block = p + 8 + node.path.size();
        const std::size_t bytes = i < 2 ? 16 : 8;
        EXPECT_EQ(readLittleEndian<std::uint64_t>(block), 77u);
        // The length counts what follows it: 32 bytes of fields, from offset 10 to 42, and the
        // data.
        EXPECT_EQ(readLittleEndian<std::uint16_t>(block + 8), 32 + bytes);
        EXPECT_EQ(readLittleEndian<std::uint32_t>(block + 10), 3u);  // block count
        EXPECT_EQ(readLittleEndian<std::uint32_t>(block + 14), i);
        EXPECT_EQ(readLittleEndian<std::uint32_t>(block + 18), 5u);
        EXPECT_EQ(readLittleEndian<std::uint64_t>(block + 22), 40u);    // bytes in all
        // 16 bytes are 4 words, so the third block starts at word 8.
        EXPECT_EQ(readLittleEndian<std::uint64_t>(block + 30), i * 4);  // offset in 32-bit words
        EXPECT_EQ(events[i]->size(), static_cast<std::size_t>(block + 42 - events[i]->data()) + bytes);
    }
    SimNode empty;
    empty.path = "/dev1/v";
    ASSERT_EQ(encodeVectorEvents(empty).size(), 1u);  // an empty vector is still one block
}

}  // namespace
}  // namespace kelvor
