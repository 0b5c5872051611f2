// Steady streaming must reuse the sample buffers that circulate between live, saving and recycler nodes.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"

namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<std::size_t> allocationCount{0};
}  // namespace

// Counts heap allocations of this test program while a check asks for it.
void* operator new(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) {
        allocationCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// GCC 12 takes the malloc in the replaced operator new for a mismatch with this free once both are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace kelvor {
namespace {

class AllocationCounter {
public:
    AllocationCounter() {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationCounter() { countingAllocations = false; }
    std::size_t count() const { return allocationCount.load(); }
};

TEST(SteadyState, RecycledChunksAreRefilledWithoutAllocating) {
    auto live = boost::make_shared<qoData<qoDemodSample>>(1);
    auto saving = boost::make_shared<qoData<qoDemodSample>>(1);
    auto recycler = boost::make_shared<qoData<qoDemodSample>>(1);
    live->addChunks(1);
    live->setFillGapsOfAllChunks(true);
    test::EventBuilder event(QO_VALUE_TYPE_DEMOD_SAMPLE);
    for (uint64_t i = 0; i < 500; ++i) {
        event.add(test::demod(i * 10));
    }
    uint64_t turn = 0;
    // One turn: fill the live chunk, hand it on for saving, spend it, and refill the live node from the
    // recycler.
    auto runTurn = [&] {
        live->appendData(*event);
        live->transfer(saving, 1);
        saving->transferAndClear(recycler, 1);
        recycler->transferRecycle(live, 1);
        ++turn;
    };
    for (int i = 0; i < 3; ++i) {
        runTurn();
    }
    ASSERT_EQ(live->chunkCount(), 1u);

    std::size_t allocations;
    {
        AllocationCounter counter;
        for (int i = 0; i < 100; ++i) {
            runTurn();
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(live->chunkCount(), 1u);
    EXPECT_EQ(recycler->chunkCount(), 0u);
    EXPECT_EQ(saving->lastValue.timestamp, 4990u);
}

}  // namespace
}  // namespace kelvor
