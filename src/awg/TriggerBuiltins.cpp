/*
 * Implements the language's trigger functions by checking the arguments, working out a mask and
 * appending asm to a new evaluation result. Reads go through `readTrigger`, which hands back a
 * register as a VAR. Waits go through `waitForPattern` or `waitForPatterns`, which load mask and
 * patterns into registers ahead of WTRIG and return VOID. Functions that take an input number turn
 * it into a mask with `numberedMask`, so the number itself does not reach the asm. Bad arguments
 * raise an exception, apart from some out-of-range parameters that yield an empty result.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Builtins.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"

#include <optional>

namespace kelvor::builtins {
namespace {

// Whether there are `count` arguments, all constants.
bool areConstants(const BuiltinArguments& arguments, std::size_t count) {
    // The size is settled first, so a caller that gets true may index the arguments up to `count`
    // - 1.
    if (arguments.size() != count) {
        return false;
    }
    for (const EvalResultValue& argument : arguments) {
        if (!isConstant(argument)) {
            return false;
        }
    }
    return true;
}

// A fresh register loaded with a mask or pattern.
int32_t loadFresh(EvalResults& result, AsmCommands& asmCommands, int32_t value) {
    const int32_t reg = Resources::newRegister();
    result.addAsmList(asmCommands.ADDI(reg, 0, static_cast<double>(value)));
    return reg;
}

// The mask of input n (1 up to the number of names): the predefined constant `prefix` followed by n; none
// when n is out of range.
std::optional<int32_t> numberedMask(const Resources& resources, const std::string& prefix, int32_t n, int32_t count) {
    // The range is tested before the name is built, so a lookup happens just for 1 to `count`:
    // with "AWG_DIG_TRIGGER" and n = 2 it reads "AWG_DIG_TRIGGER2".
    if (n < 1 || n > count) {
        return std::nullopt;
    }
    return resources.readConst(prefix + std::to_string(n)).value.toInt();
}

// The result is the masked trigger word, not a 0 or 1: a word of 6 read with mask 2 gives 2. Code
// that uses it must test for non-zero.
EvalResultsPtr readTrigger(AsmCommands& asmCommands, int32_t mask) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t value = Resources::newRegister();
    const int32_t maskRegister = Resources::newRegister();
    result->addAsmList(asmCommands.ADDI(maskRegister, 0, static_cast<double>(mask)));
    result->addAsmList(asmCommands.LTRIG(value));
    // The mask is applied in place to the register that LTRIG filled, so this has to follow LTRIG,
    // and the same register becomes the result.
    result->addAsmList(asmCommands.ANDR(value, maskRegister));
    result->setValue(VAR, value);
    return result;
}

// Both operands of WTRIG are registers, so the constants are loaded first. Callers that wait for a
// level pass the mask itself as the pattern for "set" and 0 for "clear".
EvalResultsPtr waitForPattern(AsmCommands& asmCommands, int32_t mask, int32_t pattern) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t maskRegister = loadFresh(*result, asmCommands, mask);
    const int32_t patternRegister = loadFresh(*result, asmCommands, pattern);
    result->addAsmList(asmCommands.WTRIG(maskRegister, patternRegister));
    result->setValue(VOID);
    return result;
}

// Waits for the pattern first, then for the second pattern, on one mask.
EvalResultsPtr waitForPatterns(AsmCommands& asmCommands, int32_t mask, int32_t first, int32_t second) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t maskRegister = loadFresh(*result, asmCommands, mask);
    const int32_t firstRegister = loadFresh(*result, asmCommands, first);
    const int32_t secondRegister = loadFresh(*result, asmCommands, second);
    // The order of the two waits makes the edge: patterns (mask, 0) wait for set and then clear,
    // (0, mask) for clear and then set. The mask register serves both.
    result->addAsmList(asmCommands.WTRIG(maskRegister, firstRegister));
    result->addAsmList(asmCommands.WTRIG(maskRegister, secondRegister));
    result->setValue(VOID);
    return result;
}

// The mask of an input numbered 1 or 2 of a level trigger; `rangeMessage` as a plain error otherwise.
int32_t inputMask(const Resources& resources, const std::string& prefix, const EvalResultValue& input,
                  int32_t rangeMessage) {
    // `toWord` truncates a fractional number, so 1.9 selects input 1, while 0.5 becomes 0 and is
    // refused.
    const std::optional<int32_t> mask = numberedMask(resources, prefix, toWord(input.value), 2);
    if (!mask) {
        throw CustomFunctionsException(formatMessage(rangeMessage));
    }
    return *mask;
}

}  // namespace

// The argument is the mask itself, with no range check beyond that of `toWord`. Thanks to `toWord`
// an unsigned mask with bit 31 set is accepted and carried on as a negative number.
EvalResultsPtr getTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources>,
                          std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 1)) {
        throw CustomFunctionsException(formatMessage(75));
    }
    return readTrigger(*asmCommands, toWord(arguments.front().value));
}

// Takes an input number, 1 or 2, rather than a mask. A wrong count or a non-constant reports
// message 76, a number out of range message 77.
EvalResultsPtr getAnaTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                             std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 1)) {
        throw CustomFunctionsException(formatMessage(76));
    }
    return readTrigger(*asmCommands, inputMask(*resources, "AWG_ANA_TRIGGER", arguments.front(), 77));
}

// Same path as `getAnaTrigger`, with the digital constants and messages of its own.
EvalResultsPtr getDigTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                             std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 1)) {
        throw CustomFunctionsException(formatMessage(78));
    }
    return readTrigger(*asmCommands, inputMask(*resources, "AWG_DIG_TRIGGER", arguments.front(), 79));
}

// Unlike the other functions here, it accepts a run-time variable as its first argument as well as
// a constant.
EvalResultsPtr setTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources>,
                          std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(174));
    }
    const EvalResultValue& value = arguments.front();
    EvalResultsPtr result = makeEvalResults();
    if (value.type == VAR) {
        // The variable already lives in a register, so STRIG uses that one directly and no load is
        // needed.
        result->addAsmList(asmCommands->STRIG(value.reg));
    } else if (isConstant(value)) {
        // `loadFresh` runs while the argument is being evaluated, so its ADDI is in the list
        // before STRIG is appended.
        result->addAsmList(asmCommands->STRIG(loadFresh(*result, *asmCommands, toWord(value.value))));
    } else {
        throw CustomFunctionsException(formatMessage(174));
    }
    result->setValue(VOID);
    return result;
}

// Mask and pattern are passed on as given; bits of the pattern outside the mask are not checked
// here.
EvalResultsPtr waitTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources>,
                           std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 2)) {
        throw CustomFunctionsException(formatMessage(188));
    }
    return waitForPattern(*asmCommands, toWord(arguments[0].value), toWord(arguments[1].value));
}

// The second argument is a level, read as a bool: for an input with mask 2, true waits for pattern
// 2 and false for pattern 0.
EvalResultsPtr waitAnaTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                              std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 2)) {
        throw CustomFunctionsException(formatMessage(189));
    }
    const std::optional<int32_t> mask =
        numberedMask(*resources, "AWG_ANA_TRIGGER", toWord(arguments[0].value), 2);
    if (!mask) {
        // An out-of-range number that comes from a parameter is not an error: the call adds no asm
        // and the result is returned without a value being set. A number from elsewhere raises the
        // exception below.
        if (arguments[0].subType == SUBTYPE_PARAMETER) {
            return makeEvalResults();
        }
        throw CustomFunctionsValueException(formatMessage(190), 0);
    }
    return waitForPattern(*asmCommands, *mask, arguments[1].value.toBool() ? *mask : 0);
}

// Works like `waitAnaTrigger`, but the input goes through `inputMask`, so a number out of range
// raises an exception even when it comes from a parameter.
EvalResultsPtr waitDigTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                              std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 2)) {
        throw CustomFunctionsException(formatMessage(192));
    }
    const int32_t mask = inputMask(*resources, "AWG_DIG_TRIGGER", arguments[0], 193);
    return waitForPattern(*asmCommands, mask, arguments[1].value.toBool() ? mask : 0);
}

// Accepts numbers 1 to 8. Waiting for the bit to be set and then clear makes the program go on
// after the pulse has ended, so a second call does not return on the same pulse.
EvalResultsPtr waitDemodSample(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                               std::shared_ptr<AsmCommands> asmCommands) {
    if (!areConstants(arguments, 1)) {
        throw CustomFunctionsException(formatMessage(198));
    }
    const std::optional<int32_t> mask =
        numberedMask(*resources, "AWG_DEMODRATE_TRIGGER", toWord(arguments[0].value), 8);
    if (!mask) {
        // As in `waitAnaTrigger`, an out-of-range parameter makes the call a no-op.
        if (arguments[0].subType == SUBTYPE_PARAMETER) {
            return makeEvalResults();
        }
        throw CustomFunctionsValueException(formatMessage(199), 0);
    }
    return waitForPatterns(*asmCommands, *mask, *mask, 0);
}

EvalResultsPtr waitOscPhaseOfDemod(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                   std::shared_ptr<AsmCommands> asmCommands) {
    // The second argument is optional and is checked further down, after the first has given a
    // mask; with an out-of-range parameter as the first, it is not looked at.
    if (arguments.empty() || arguments.size() > 2 || !isConstant(arguments[0])) {
        throw CustomFunctionsException(formatMessage(195));
    }
    const std::optional<int32_t> mask =
        numberedMask(*resources, "AWG_DEMOD_TRIGGER", toWord(arguments[0].value), 8);
    if (!mask) {
        if (arguments[0].subType == SUBTYPE_PARAMETER) {
            return makeEvalResults();
        }
        throw CustomFunctionsValueException(formatMessage(196), 0);
    }
    // With one argument the start phase is chosen.
    bool startPhase = true;
    if (arguments.size() == 2) {
        if (!isConstant(arguments[1])) {
            throw CustomFunctionsException(formatMessage(195));
        }
        startPhase = arguments[1].value.toBool();
    }
    // The two choices wait for opposite edges of the same bit: true for set then clear, false for
    // clear then set.
    return startPhase ? waitForPatterns(*asmCommands, *mask, *mask, 0) : waitForPatterns(*asmCommands, *mask, 0, *mask);
}

}  // namespace kelvor::builtins
