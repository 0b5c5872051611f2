#pragma once

#include <cstdint>

namespace kelvor {

// Value type of a subscribed path, numbered as the dataType of a signal-property rule. none lets the
// first subscriber's own type name choose the handler.
enum class NodeDataType : int32_t { none = 0, integer = 1, floating = 2, text = 3, vector = 4 };

}  // namespace kelvor
