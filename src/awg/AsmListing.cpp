/*
 * Turns an asm list into text and line records, where entries without an instruction leave no
 * trace, so both counters follow the text written and not the list.
 */
#include "awg/AsmListing.hpp"

namespace kelvor {

AsmListing listAsm(const AsmList& list) {
    AsmListing listing;
    int32_t index = 0;
    int32_t asmLine = 1;
    for (const Asm& entry : list) {
        const AsmOpcode opcode = entry.command.opcode;
        if (opcode == OP_NO_INSTRUCTION) {
            continue;
        }
        entry.command.appendTo(listing.text);
        listing.text += '\n';
        if (opcode != OP_LABEL) {
            listing.lineRecords.insert(listing.lineRecords.end(), {index, index, asmLine, entry.line});
            ++index;
        }
        ++asmLine;
    }
    return listing;
}

}  // namespace kelvor
