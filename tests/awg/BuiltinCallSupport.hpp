/*
 * Runs a single built-in function without parsing any source. The helpers constant() and
 * variable() build its arguments, and call() sets the target, makes a fresh scope and returns the
 * emitted lines, values, warnings and any error as one Call. It takes no lock, so the caller must
 * hold a CompileSession.
 */
#pragma once

#include "awg/AsmCommands.hpp"
#include "awg/CustomFunctions.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor::testing {

// The register is -1 because a constant lives in none.
inline EvalResultValue constant(double value, int32_t subType = SUBTYPE_NONE) {
    return {CONST, subType, Value(value), -1};
}

inline EvalResultValue variable(int32_t reg, int32_t subType = SUBTYPE_NONE) {
    return {VAR, subType, Value(), reg};
}

// One call of a built-in in a fresh global scope (registers counted from 1).
struct Call {
    std::vector<std::string> lines;
    std::vector<EvalResultValue> values;
    std::string warnings;
    std::string error;
    // Stays -1 unless the built-in blamed a particular argument.
    int32_t argumentIndex = -1;
    std::shared_ptr<Node> node;
};

inline Call call(const std::string& name, BuiltinArguments arguments) {
    setTargetAndLanguage("quillan", "en");
    const auto wavetable = std::make_shared<Wavetable>();
    const auto scope = std::make_shared<Resources>("global", nullptr);
    const auto commands = std::make_shared<AsmCommands>(wavetable);
    Call result;
    try {
        CustomFunctions builtins(wavetable);
        const EvalResultsPtr evaluated = builtins.call(name, arguments, scope, commands);
        evaluated->asmList.forEach([&result](const Asm& entry) {
            // Entries that are no instruction are left out, so tests compare real code only.
            if (entry.command.opcode != OP_NO_INSTRUCTION) {
                result.lines.push_back(entry.command.toString());
            }
        });
        result.values = evaluated->values;
        result.node = evaluated->node;
    } catch (const CustomFunctionsValueException& e) {
        result.error = e.what();
        result.argumentIndex = e.argumentIndex();
    } catch (const CustomFunctionsException& e) {
        result.error = e.what();
    }
    // Read after the handlers, so that warnings of a failed call are returned too.
    result.warnings = CustomFunctions::getWarnings();
    return result;
}

}  // namespace kelvor::testing
