#pragma once

namespace kelvor::detail {

// Makes the instrument tabs (lock-in, auxiliary outputs, modulation, graphical lock-in, arithmetic units,
// KX2 amplifiers) and the input and output controls known to the page templates. Once per process; later
// calls do nothing.
void registerInstrumentTabClasses();

}  // namespace kelvor::detail
