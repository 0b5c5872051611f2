/*
 * Translates built-in calls of a sequence program into assembler entries for DIO, user registers,
 * waits, the rate and the timestamp trigger. Each function checks the argument count before it
 * emits anything, throws with a numbered message on bad input, and otherwise returns a new
 * EvalResults that collects the code and, for the getters, names the register holding the value.
 * Constants are turned into immediates at compile time, while VAR arguments are used from the
 * register they already occupy. The order of the addAsmList calls matters: a wait writes its count
 * or compare register before the trigger instruction.
 */
#include "awg/Builtins.hpp"

#include "awg/AsmCommands.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/PlayBuiltins.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"

namespace kelvor::builtins {
namespace {

// User registers above this have no meaning on the target.
constexpr int32_t highestUserRegister = 1023;
// The trap type that reports a written user register.
constexpr int32_t userRegisterWrittenTrap = 11;

// Depends on the subtype alone, not on the type. A parameter skips the value checks in setUserReg,
// getUserReg and getSweeperLength, and makes wait return without code.
bool isParameter(const EvalResultValue& argument) {
    return argument.subType == SUBTYPE_PARAMETER;
}

// The enumerator is used directly as a position in userRegister, so both must stay in the same
// order.
int32_t userRegisterNumber(UserRegisterIndex index) {
    return userRegister[static_cast<std::size_t>(index)];
}

// Resolved by name while compiling, so the emitted code carries only the number. Besides register
// numbers, wait and at fetch their trigger values this way.
int32_t constantRegister(Resources& resources, const std::string& name) {
    return resources.readConst(name).value.toInt();
}

// Stores a constant or VAR argument with `store`; a constant goes through a fresh register first.
template <typename Store>
void storeArgument(EvalResults& result, const EvalResultValue& argument, AsmCommands& asmCommands, Store store,
                   int32_t message) {
    if (argument.type == VAR) {
        result.addAsmList(store(argument.reg));
    } else if (isConstant(argument)) {
        // The register must be loaded before store(reg) reads it: setDIO(5) gives ADDI(reg, 0, 5)
        // followed by SDIO(reg).
        const int32_t reg = Resources::newRegister();
        result.addAsmList(asmCommands.ADDI(reg, 0, static_cast<double>(toWord(argument.value))));
        result.addAsmList(store(reg));
    } else {
        throw CustomFunctionsException(formatMessage(message));
    }
}

}  // namespace

EvalResultsPtr setDIO(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(160));
    }
    EvalResultsPtr result = makeEvalResults();
    storeArgument(*result, arguments.front(), *asmCommands, [&](int32_t reg) { return asmCommands->SDIO(reg); }, 160);
    result->setValue(VOID);
    return result;
}

EvalResultsPtr getDIO(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands> asmCommands) {
    if (!arguments.empty()) {
        throw CustomFunctionsException(formatMessage(68));
    }
    EvalResultsPtr result = makeEvalResults();
    const int32_t reg = Resources::newRegister();
    result->addAsmList(asmCommands->LDIO(reg));
    // The value is known only at run time, so the result names the register that LDIO fills
    // instead of a constant.
    result->setValue(VAR, reg);
    return result;
}

EvalResultsPtr setID(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(164));
    }
    EvalResultsPtr result = makeEvalResults();
    storeArgument(*result, arguments.front(), *asmCommands, [&](int32_t reg) { return asmCommands->SDI(reg); }, 164);
    return result;
}

EvalResultsPtr setUserReg(BuiltinArguments& arguments, std::shared_ptr<Resources>,
                          std::shared_ptr<AsmCommands> asmCommands) {
    EvalResultsPtr result = makeEvalResults();
    if (arguments.size() != 2) {
        throw CustomFunctionsException(formatMessage(172));
    }
    const EvalResultValue& number = arguments[0];
    // The register number becomes an operand of SUSER and is also loaded as an immediate for the
    // trap, so it must be known while compiling; a VAR is rejected.
    if (!isConstant(number)) {
        throw CustomFunctionsException(formatMessage(170));
    }
    const int32_t userReg = toWord(number.value);
    // A plain constant must lie in 0 to 1023, both included, so 1024 throws. A parameter passes
    // with whatever number it holds.
    if ((userReg < 0 || userReg > highestUserRegister) && !isParameter(number)) {
        throw CustomFunctionsValueException(formatMessage(171), 0);
    }
    const int32_t reg = Resources::newRegister();
    const EvalResultValue& value = arguments[1];
    // A variable is stored straight from its own register; reg then serves only the trap sequence
    // below.
    if (value.type == VAR) {
        result->addAsmList(asmCommands->SUSER(value.reg, userReg));
    } else if (isConstant(value)) {
        result->addAsmList(asmCommands->ADDI(reg, 0, static_cast<double>(toWord(value.value))));
        result->addAsmList(asmCommands->SUSER(reg, userReg));
    } else {
        throw CustomFunctionsException(formatMessage(173));
    }
    // Reports the write after it has happened: trap type, then the register number as trap
    // address, then TRAP, which has to come last because both registers must be filled by then.
    // Reusing reg is possible since the value was already stored. With constants, setUserReg(5, 7)
    // loads 7 and stores it to 5, loads 11 for the type, loads 5 for the address, and traps.
    result->addAsmList(asmCommands->ADDI(reg, 0, static_cast<double>(userRegisterWrittenTrap)));
    result->addAsmList(asmCommands->SUSER(reg, userRegisterNumber(TRAP_TYPE_REG)));
    result->addAsmList(asmCommands->ADDI(reg, 0, static_cast<double>(userReg)));
    result->addAsmList(asmCommands->SUSER(reg, userRegisterNumber(TRAP_ADDRESS_REG)));
    result->addAsmList(asmCommands->TRAP());
    result->setValue(VOID);
    return result;
}

EvalResultsPtr getUserReg(BuiltinArguments& arguments, std::shared_ptr<Resources>,
                          std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(70));
    }
    EvalResultsPtr result = makeEvalResults();
    const EvalResultValue& number = arguments.front();
    if (!isConstant(number)) {
        throw CustomFunctionsException(formatMessage(69));
    }
    const int32_t userReg = toWord(number.value);
    if ((userReg < 0 || userReg > highestUserRegister) && !isParameter(number)) {
        throw CustomFunctionsValueException(formatMessage(71), 0);
    }
    const int32_t reg = Resources::newRegister();
    result->addAsmList(asmCommands->LUSER(reg, userReg));
    result->setValue(VAR, reg);
    return result;
}

EvalResultsPtr getSweeperLength(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() > 1) {
        throw CustomFunctionsException(formatMessage(73));
    }
    EvalResultsPtr result = makeEvalResults();
    // This default serves the call without an argument. It also stays in force for a parameter
    // whose value matches neither branch below, such as 3.
    int32_t userReg = constantRegister(*resources, "AWG_USERREG_SWEEP_COUNT0");
    if (!arguments.empty()) {
        const EvalResultValue& which = arguments.front();
        if (!isConstant(which)) {
            throw CustomFunctionsException(formatMessage(72));
        }
        const int32_t k = toWord(which.value);
        if (k != 1 && !isParameter(which)) {
            throw CustomFunctionsValueException(formatMessage(74), 0);
        }
        if (k == 1) {
            userReg = constantRegister(*resources, "AWG_USERREG_SWEEP_COUNT0");
        } else if (k == 2) {
            userReg = constantRegister(*resources, "AWG_USERREG_SWEEP_COUNT1");
        }
    }
    const int32_t reg = Resources::newRegister();
    result->addAsmList(asmCommands->LUSER(reg, userReg));
    result->setValue(VAR, reg);
    return result;
}

EvalResultsPtr wait(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                    std::shared_ptr<AsmCommands> asmCommands) {
    EvalResultsPtr result = makeEvalResults();
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(201));
    }
    const EvalResultValue& count = arguments.front();
    if (count.subType == SUBTYPE_BOOL) {
        CustomFunctions::warnings << formatMessage(203);
    }
    // A parameter yields an empty result, with no code and no check of its value.
    if (isParameter(count)) {
        return result;
    }
    const auto waitTrigger = static_cast<double>(constantRegister(*resources, "AWG_WAIT_TRIGGER"));
    const int32_t waitCountRegister = userRegisterNumber(WAIT_COUNT_REG);
    // The count is not known here, so neither the sign test nor the NOP path below can apply. The
    // trigger value is loaded first so that WTRIG directly follows the write of the count.
    if (count.type == VAR) {
        const int32_t trigger = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(trigger, 0, waitTrigger));
        result->addAsmList(asmCommands->SUSER(count.reg, waitCountRegister));
        result->addAsmList(asmCommands->WTRIG(trigger, trigger));
        return result;
    }
    if (!isConstant(count)) {
        throw CustomFunctionsException(formatMessage(201));
    }
    // The sign and size tests use the double, because whole is negative for counts from 2^31 up
    // and would fail a sign test.
    const double cycles = count.value.toDouble();
    if (cycles < 0) {
        throw CustomFunctionsValueException(formatMessage(200), 0);
    }
    const int32_t whole = toWord(count.value);
    // A count equal to the overhead also takes this path. Without it the unsigned subtraction
    // below would wrap for short waits: with an overhead of 3, a count of 1 would become
    // 4294967294.
    if (cycles <= static_cast<double>(waitOverhead)) {
        result->addAsmList(asmCommands->NOPs(whole));
        return result;
    }
    const int32_t trigger = Resources::newRegister();
    result->addAsmList(asmCommands->ADDI(trigger, 0, waitTrigger));
    const int32_t timer = Resources::newRegister();
    // The timer counts unsigned 32 bits: counts from 2^31 up are bit patterns of toInt, not negative.
    const uint32_t timerCount = static_cast<uint32_t>(whole) - static_cast<uint32_t>(waitOverhead);
    result->addAsmList(asmCommands->ADDI(timer, 0, static_cast<double>(timerCount)));
    result->addAsmList(asmCommands->SUSER(timer, waitCountRegister));
    result->addAsmList(asmCommands->WTRIG(trigger, trigger));
    return result;
}

EvalResultsPtr waitWave(BuiltinArguments& arguments, std::shared_ptr<Resources>,
                        std::shared_ptr<AsmCommands> asmCommands) {
    if (!arguments.empty()) {
        throw CustomFunctionsException(formatMessage(202));
    }
    EvalResultsPtr result = makeEvalResults();
    result->addAsmList(asmCommands->WWVF());
    return result;
}

EvalResultsPtr setRate(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                       std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(169));
    }
    if (!isConstant(arguments.front())) {
        throw CustomFunctionsException(formatMessage(168));
    }
    EvalResultsPtr result = makeEvalResults();
    const int32_t rate = toWord(arguments.front().value);
    // Runs before rateNode, so a rejected code never becomes an entry.
    checkRateCode(rate, "setRate", 0);
    Asm entry = asmCommands->rateNode(resources, rate);
    // Read the node before entry is moved into the list; afterwards entry must not be used.
    result->node = entry.node();
    result->addAsm(std::move(entry));
    return result;
}

EvalResultsPtr now(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands> asmCommands) {
    if (!arguments.empty()) {
        throw CustomFunctionsException(formatMessage(215));
    }
    EvalResultsPtr result = makeEvalResults();
    // Stores register 0, the same one the constant loads use as their base, so no register has to
    // be allocated.
    result->addAsmList(asmCommands->SUSER(0, userRegisterNumber(TIMESTAMP_RESET_REG)));
    return result;
}

EvalResultsPtr at(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                  std::shared_ptr<AsmCommands> asmCommands) {
    if (arguments.size() != 1) {
        throw CustomFunctionsException(formatMessage(4));
    }
    const EvalResultValue& count = arguments.front();
    if (count.subType == SUBTYPE_BOOL) {
        CustomFunctions::warnings << formatMessage(6);
    }
    EvalResultsPtr result = makeEvalResults();
    // count.reg is meaningful only for a VAR. A constant replaces it with a fresh register, and
    // other types throw before it is used.
    int32_t countRegister = count.reg;
    if (isConstant(count)) {
        countRegister = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(countRegister, 0, static_cast<double>(toWord(count.value))));
    } else if (count.type != VAR) {
        throw CustomFunctionsException(formatMessage(4));
    }
    // The compare value must be in place before WTRIG starts waiting for the timestamp trigger.
    result->addAsmList(asmCommands->SUSER(countRegister, userRegisterNumber(TIMESTAMP_COMPARE_REG)));
    const int32_t trigger = Resources::newRegister();
    result->addAsmList(
        asmCommands->ADDI(trigger, 0, static_cast<double>(constantRegister(*resources, "AWG_TS_TRIGGER"))));
    result->addAsmList(asmCommands->WTRIG(trigger, trigger));
    return result;
}

}  // namespace kelvor::builtins
