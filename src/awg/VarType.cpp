/*
 * Maps a storage class code to its printed name; the codes have gaps, so numbers between them,
 * such as 3 or 9, fall through to "NOTYPE".
 */
#include "awg/VarType.hpp"

namespace kelvor {

std::string varTypeToString(int32_t type) {
    switch (type) {
        case VOID:
            return "VOID";
        case VAR:
            return "VAR";
        case STRING:
            return "STRING";
        case CONST:
            return "CONST";
        case CVAR:
            return "CVAR";
        case WAVE:
            return "WAVE";
        case BOOL:
            return "BOOL";
        case INT32:
            return "INT32";
        default:
            return "NOTYPE";
    }
}

}  // namespace kelvor
