#pragma once

#include "ProgramTree.hpp"

#include <cstdint>

namespace kelvor::testing {

// Random well-formed programs of the subset the reference interpreter runs: constants (small ones and ones
// beyond the 20-bit immediate), cvars, VARs, arithmetic, comparisons and logic, if/else, while, for,
// do-while, goto loops, repeat, switch, user functions with VAR parameters, DIO, user registers and waits;
// chained assignments; VARs times factors at the 32-bit edges (and beyond) and constant quotients at those
// edges, whose values are stored or compared with constants at the edges and with each other; plays of one
// waveform, often longer than the wave memory, in every block shape.
// They take the shapes users write: VARs declared without a value and first written inside a loop or in
// every branch, values carried from one pass to the next, inner loop counters read after the outer loop,
// names shadowed in inner blocks. Loops are bounded and loop
// counts stay far from 2^31, so the programs end and mean the same on the sequencer and in the
// interpreter. At most ten VARs are live at once (five in a function, which each call inlines), so that
// they fit the 15 registers beside an expression's temporaries. The same seed gives the same program.
struct GeneratorOptions {
    int32_t statements = 14;  // about this many in the main program
    int32_t depth = 3;        // nesting of blocks
};

Program generateProgram(uint32_t seed, const GeneratorOptions& options = {});

}  // namespace kelvor::testing
