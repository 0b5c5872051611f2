#pragma once

#include <optional>
#include <string_view>

namespace kelvor {

// The units whose enable decides whether a signal of theirs is live.
enum class SignalUnit { demods, boxcars, pids, aucarts, aupolars, imps };

// The unit behind a signal node path, as these whole-path expressions (letters without regard to case)
// name it; none for any other path:
//   (/(dev[0-9]+)?/demods/[0-9]+)/sample     (/(dev[0-9]+)?/boxcars/[0-1]+)/sample
//   (/(dev[0-9]+)?/pids/[0-3]+)/stream/.+    (/(dev[0-9]+)?/aucarts/[0-9]+)/sample
//   (/(dev[0-9]+)?/aupolars/[0-9]+)/sample   (/(dev[0-9]+)?/imps/[0-9]+)/sample
// Scanned in one pass: figures ask it for every tile they render.
std::optional<SignalUnit> signalUnitOf(std::string_view path);

}  // namespace kelvor
