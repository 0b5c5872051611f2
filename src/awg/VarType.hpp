#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// Storage class of a variable or of an evaluated expression. The codes are fixed: messages print their
// names and the code generator stores them in syntax nodes and evaluation records.
enum VarType : int32_t {
    NOTYPE = 0,
    VOID = 1,
    VAR = 2,
    STRING = 4,
    CONST = 8,
    CVAR = 10,
    WAVE = 16,
    BOOL = 17,
    INT32 = 18,
};

// Every code outside the table, 0 included, is "NOTYPE".
std::string varTypeToString(int32_t type);

}  // namespace kelvor
