#pragma once

#include "base/BoundedMarkup.hpp"

#include <cstddef>
#include <cstdint>

namespace kelvor::historyListLimits {

// Rows a history list keeps at most, whatever length the module or a settings file asks for.
inline constexpr int64_t kMaxRows = 100;
// Row names run from 000 to 999, then start again.
inline constexpr uint32_t kNameNumbers = 1000;
// Changes queued between two renders beyond which the next render sends the whole list instead.
inline constexpr std::size_t kMaxQueuedChanges = 100;
// A name the browser gives a row is cut to this many bytes.
inline constexpr std::size_t kMaxNameBytes = 256;
// An action text longer than this is refused before it is parsed.
inline constexpr std::size_t kMaxActionBytes = 64 * 1024;
// An action is an object with a list of rows in it.
inline constexpr MarkupBounds kActionBounds{kMaxActionBytes, 4};

}  // namespace kelvor::historyListLimits
