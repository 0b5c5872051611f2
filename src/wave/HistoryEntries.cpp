/*
 * Decides which history entries count as shown, where the newest drawn ones begin, and how a
 * packed colour is unpacked.
 */
#include "wave/HistoryEntries.hpp"

namespace kelvor {

namespace {

constexpr uint32_t kEntryShown = 1;

}  // namespace

bool isHistoryEntryShown(const qoDataChunk<qoWaveProperty>& entry) {
    // The empty test comes first because back() is undefined on an empty vector.
    return !entry.data.empty() && entry.data.back().status == kEntryShown;
}

std::size_t historyWindowStart(const qoData<qoWaveProperty>& history) {
    std::size_t start = history.chunks.size();
    std::size_t shownSeen = 0;
    for (auto entry = history.chunks.rbegin(); entry != history.chunks.rend(); ++entry) {
        // Stepping down before the test makes start the index of the entry at hand: with 15
        // entries, all shown, the tenth from the end stops at 5. An empty history gives 0.
        --start;
        if (isHistoryEntryShown(**entry) && ++shownSeen == kHistoryDrawnAtEachEnd) {
            break;
        }
    }
    return start;
}

RGBAColor historyEntryColour(uint32_t word) {
    const auto part = [word](int shift) { return static_cast<double>((word >> shift) & 0xFFU) / 255.0; };
    // Alpha is the top byte but the last member: 0xFF800000 gives red 128/255, no green or blue,
    // and alpha 1.
    return RGBAColor{part(16), part(8), part(0), part(24)};
}

}  // namespace kelvor
