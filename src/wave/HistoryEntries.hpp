#pragma once

#include "model/UIConfig.hpp"
#include "node/Data.hpp"

#include <cstddef>
#include <cstdint>

namespace kelvor {

// A module's history: one chunk of wave properties per result chunk, paired by position, oldest first.
// Of many shown entries only the ten oldest and the ten newest are drawn.
inline constexpr std::size_t kHistoryDrawnAtEachEnd = 10;

// Shown: the entry's last property has status 1; an empty entry is not shown.
bool isHistoryEntryShown(const qoDataChunk<qoWaveProperty>& entry);

// Where the newest window of drawn entries begins: the tenth shown entry counted back from the newest,
// or the oldest entry when fewer are shown.
std::size_t historyWindowStart(const qoData<qoWaveProperty>& history);

// A history colour word (alpha, red, green, blue from the top byte down) as the colour a wave is drawn in.
RGBAColor historyEntryColour(uint32_t word);

}  // namespace kelvor
