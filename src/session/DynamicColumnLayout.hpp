#pragma once

#include <cstdint>

namespace kelvor {

class Device;
class HTMLPathSubscription;

// Layout units that the page frame takes from the root's width before its columns.
inline constexpr int32_t rootLayoutInset = 54;
inline constexpr int32_t plotMarginRight = 5;

// Which optional columns of the instrument page fit beside each other at this root width: sets the column
// toggles ("/local/sigincol" ...) while "/local/dynamiclilayout" is on, and leaves them alone otherwise.
void updateDynamicLayout(HTMLPathSubscription& toggles, const Device& device, int32_t rootWidth);

}  // namespace kelvor
