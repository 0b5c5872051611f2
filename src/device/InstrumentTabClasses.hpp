#pragma once

namespace kelvor::detail {

// Makes the lock-in and auxiliary output tabs and the input and output controls known to the page
// templates. Once per process; later calls do nothing.
void registerInstrumentTabClasses();

}  // namespace kelvor::detail
