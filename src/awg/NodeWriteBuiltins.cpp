/*
 * Compiles setInt and setDouble calls into instructions that write an instrument node. The
 * arguments are checked, the path is looked up in the node table, and the value is encoded by the
 * node's type, not by the builtin's name. The resulting words go into user registers, followed by
 * a trap unless the node is written directly. The address and word count of the last write are
 * left in CustomFunctions.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Builtins.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/NodeTable.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace kelvor {

// For example 900 MHz is half of 1.8e9 and gives 2^47.
uint64_t toFrequencyWord(double frequency) {
    const double word = std::trunc(281474976710656.0 * frequency / 1800000000.0);
    // The comparison is negated so that NaN, too, gives 0, as do infinities and words of 2^64 or
    // more.
    if (!(std::abs(word) < 18446744073709551616.0)) {
        return 0;
    }
    // Converting a negative double straight to an unsigned type is undefined, so it passes through
    // int64_t; a word of -1 becomes all ones.
    return word < 0 ? static_cast<uint64_t>(static_cast<int64_t>(word)) : static_cast<uint64_t>(word);
}

namespace builtins {
namespace {

// The type code of a trap request; a frequency travels as a 64-bit integer.
int32_t trapTypeCode(NodeType type) {
    switch (type) {
        case NODE_INT32:
            return 1;
        case NODE_INT64:
        case NODE_FREQUENCY:
            return 2;
        case NODE_FLOAT32:
            return 3;
        case NODE_FLOAT64:
            return 4;
    }
    return 0;
}

bool isTwoWords(NodeType type) {
    return type == NODE_INT64 || type == NODE_FLOAT64 || type == NODE_FREQUENCY;
}

// The data of a write: one or two words, or a VAR's register (with register 0 as the high word).
struct NodeData {
    uint32_t low = 0;
    uint32_t high = 0;
    // Negative while the data is constant; storeData tests this to choose between the register and
    // the words.
    int32_t reg = -1;
};

// Truncates towards zero and clamps, because casting a double outside the range of int64_t is
// undefined. The upper test is against 2^63, as the largest int64_t has no exact double.
int64_t truncateToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(value);
}

NodeData encodeValue(const std::string& path, NodeType type, const EvalResultValue& value) {
    if (value.type == VAR) {
        // A register's bits are stored as they are, with no conversion to a floating-point or
        // frequency format, so a VAR fits integer nodes only.
        if (type != NODE_INT32 && type != NODE_INT64) {
            throw CustomFunctionsException(formatMessage(95, path));
        }
        return {0, 0, value.reg};
    }
    const double number = value.value.toDouble();
    switch (type) {
        case NODE_INT32:
            // A fraction or NaN only warns; the write is still emitted.
            if (std::isnan(number) || number != toWord(value.value)) {
                CustomFunctions::warnings << formatMessage(96, path, "integer");
            }
            // The words stay empty because writeNode passes an int32 constant on as a double.
            return {};
        case NODE_INT64: {
            // A whole number keeps all 64 bits; only a fraction is lost.
            const int64_t whole = truncateToInt64(number);
            if (std::isnan(number) || number != std::trunc(number)) {
                CustomFunctions::warnings << formatMessage(96, path, "long");
            }
            // 5000000000 is 0x12A05F200 and splits into low 0x2A05F200 and high 1.
            const auto bits = static_cast<uint64_t>(whole);
            return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        }
        case NODE_FLOAT32:
            // The bit pattern of the float, so 1.0 travels as 0x3F800000.
            return {std::bit_cast<uint32_t>(static_cast<float>(number))};
        case NODE_FLOAT64: {
            const auto bits = std::bit_cast<uint64_t>(number);
            return {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        }
        case NODE_FREQUENCY: {
            const uint64_t word = toFrequencyWord(number);
            return {static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32)};
        }
    }
    return {};
}

// Appends the instructions of one write to a result. It takes one register when constructed and
// reuses it for each constant, which works because each load is followed at once by its store. It
// holds references, so the result and the commands must outlive it.
class NodeWriter {
public:
    NodeWriter(EvalResults& result, const AsmCommands& asmCommands)
        : result_(result), asmCommands_(asmCommands), reg_(Resources::newRegister()) {}

    // A data word as the signed number of its bit pattern: all ones loads as -1, in one instruction.
    void storeDataWord(uint32_t word, UserRegisterIndex target) { storeWord(static_cast<int32_t>(word), target); }
    // A number through the write's register into a user register.
    void storeWord(double word, UserRegisterIndex target) {
        result_.addAsmList(asmCommands_.ADDI(reg_, 0, word));
        storeRegister(reg_, target);
    }
    void storeRegister(int32_t reg, UserRegisterIndex target) {
        result_.addAsmList(asmCommands_.SUSER(reg, userRegister[static_cast<std::size_t>(target)]));
    }
    // The low word comes as a double beside the data because an int32 constant is not encoded
    // there. For a VAR the constant is ignored.
    void storeData(const NodeData& data, double constantLow, bool twoWords, UserRegisterIndex low,
                   UserRegisterIndex high) {
        if (data.reg >= 0) {
            storeRegister(data.reg, low);
        } else {
            storeWord(constantLow, low);
        }
        if (!twoWords) {
            return;
        }
        if (data.reg >= 0) {
            storeRegister(0, high);
        } else {
            storeDataWord(data.high, high);
        }
    }
    void trap() { result_.addAsmList(asmCommands_.TRAP()); }

private:
    EvalResults& result_;
    const AsmCommands& asmCommands_;
    int32_t reg_;
};

// The count is tested first, since the later tests index both arguments. The callers pass the
// message numbers because each builtin words these errors in its own way.
void checkArguments(const BuiltinArguments& arguments, int32_t countMessage, int32_t pathMessage,
                    int32_t valueMessage, bool acceptsVar) {
    if (arguments.size() != 2) {
        throw CustomFunctionsException(formatMessage(countMessage));
    }
    if (arguments[0].type != STRING) {
        throw CustomFunctionsException(formatMessage(pathMessage, varTypeToString(arguments[0].type)));
    }
    if (!isConstant(arguments[1]) && !(acceptsVar && arguments[1].type == VAR)) {
        throw CustomFunctionsException(formatMessage(valueMessage, varTypeToString(arguments[1].type)));
    }
}

}  // namespace

EvalResultsPtr setInt(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                      std::shared_ptr<AsmCommands> asmCommands) {
    checkArguments(arguments, 165, 166, 167, true);
    return writeNode(arguments[0], arguments[1], resources, asmCommands);
}

EvalResultsPtr setDouble(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                         std::shared_ptr<AsmCommands> asmCommands) {
    // Unlike setInt this refuses a VAR, so the value must be known at compile time.
    checkArguments(arguments, 161, 162, 163, false);
    return writeNode(arguments[0], arguments[1], resources, asmCommands);
}

EvalResultsPtr writeNode(const EvalResultValue& path, const EvalResultValue& value, const std::shared_ptr<Resources>&,
                         const std::shared_ptr<AsmCommands>& asmCommands) {
    EvalResultsPtr result = makeEvalResults();
    if (targetName != "quillan") {
        throw CustomFunctionsException(formatMessage(182, targetName));
    }
    // A path that is still a parameter emits nothing and leaves the record of the last write as it
    // was.
    if (path.subType == SUBTYPE_PARAMETER) {
        return result;
    }
    // Built on the first call that gets this far and shared by the later ones.
    static const NodeTable table = makeNodeTable();
    const std::string pathText = path.value.toString();
    const auto found = table.find(pathText);
    if (found == table.end()) {
        throw CustomFunctionsValueException(formatMessage(97, pathText), 0);
    }
    const NodeEntry entry = found->second;
    const NodeData data = encodeValue(pathText, entry.type, value);
    const bool twoWords = isTwoWords(entry.type);
    // An int32 node takes the constant as the emitter converts it.
    const double low = entry.type == NODE_INT32 && data.reg < 0 ? value.value.toDouble() : static_cast<int32_t>(data.low);
    // Created only after the lookup and the encoding, both of which can throw, so a rejected write
    // uses up no register.
    NodeWriter writer(*result, *asmCommands);
    CustomFunctions::lastNodeWords = 1;
    // Only the recorded address carries the offset; the instructions below store the table's own
    // address.
    CustomFunctions::lastNodeAddress = entry.direct ? entry.address + nodeIndexOffset : entry.address;
    if (entry.direct) {
        // No trap follows here: the data goes first and the address last, into a register chosen
        // by the width of the data.
        writer.storeData(data, low, twoWords, DIRECT_DATA_LOW_REG, DIRECT_DATA_HIGH_REG);
        writer.storeWord(entry.address, twoWords ? DIRECT_ADDRESS64_REG : DIRECT_ADDRESS_REG);
    } else {
        // The trap comes last, once its registers are filled. Writing 1.0 to demods/0/rate stores
        // type 3, address 0x150C and data 0x3F800000.
        writer.storeWord(trapTypeCode(entry.type), TRAP_TYPE_REG);
        writer.storeWord(entry.address, TRAP_ADDRESS_REG);
        writer.storeData(data, low, twoWords, TRAP_DATA_LOW_REG, TRAP_DATA_HIGH_REG);
        writer.trap();
    }
    if (twoWords) {
        CustomFunctions::lastNodeWords = 2;
    }
    return result;
}

}  // namespace builtins
}  // namespace kelvor
