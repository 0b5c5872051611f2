/*
 * Resolves a function call of the sequencer language by its name and runs it. The name is looked
 * up first among the registered built-ins, then among the math functions, which are evaluated at
 * once on constants, and whatever remains goes to the waveform generator. The wave table, warning
 * text and node record are static, so a new object or call replaces what an earlier one left
 * there, and a caller has to read them before the next call.
 */
#include "awg/CustomFunctions.hpp"

#include "awg/Builtins.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/MathCompiler.hpp"
#include "awg/PlayBuiltins.hpp"

namespace kelvor {

std::shared_ptr<Wavetable> CustomFunctions::wavetable;
std::ostringstream CustomFunctions::warnings;
int32_t CustomFunctions::lastNodeAddress = -1;
int32_t CustomFunctions::lastNodeWords = -1;

namespace {

// The registry is the same for every object: built once.
const std::map<std::string, Builtin>& builtinRegistry() {
    // Two pairs of names share a function: setUser with setUserReg, and waitDemodOscPhase with
    // waitOscPhaseOfDemod. Every object keeps only a reference to this map, which static storage
    // keeps valid.
    static const std::map<std::string, Builtin> registry{
        {"setDIO", builtins::setDIO},
        {"getDIO", builtins::getDIO},
        {"setID", builtins::setID},
        {"wait", builtins::wait},
        {"waitWave", builtins::waitWave},
        {"setUser", builtins::setUserReg},
        {"getUser", builtins::getUserReg},
        {"setUserReg", builtins::setUserReg},
        {"getUserReg", builtins::getUserReg},
        {"getSweeperLength", builtins::getSweeperLength},
        {"setRate", builtins::setRate},
        {"now", builtins::now},
        {"at", builtins::at},
        {"getTrigger", builtins::getTrigger},
        {"getAnaTrigger", builtins::getAnaTrigger},
        {"getDigTrigger", builtins::getDigTrigger},
        {"setTrigger", builtins::setTrigger},
        {"waitTrigger", builtins::waitTrigger},
        {"waitAnaTrigger", builtins::waitAnaTrigger},
        {"waitDigTrigger", builtins::waitDigTrigger},
        {"waitDemodSample", builtins::waitDemodSample},
        {"waitOscPhaseOfDemod", builtins::waitOscPhaseOfDemod},
        {"waitDemodOscPhase", builtins::waitOscPhaseOfDemod},
        {"error", builtins::error},
        {"info", builtins::info},
        {"setInt", builtins::setInt},
        {"setDouble", builtins::setDouble},
        {"generate", builtins::generate},
        {"playWave", builtins::playWave},
        {"playWaveNow", builtins::playWaveNow},
        {"playWaveIndexed", builtins::playWaveIndexed},
        {"playWaveNowIndexed", builtins::playWaveNowIndexed},
        {"playAuxWave", builtins::playAuxWave},
    };
    return registry;
}

}  // namespace

CustomFunctions::CustomFunctions(std::shared_ptr<Wavetable> table) : registry_(builtinRegistry()) {
    wavetable = std::move(table);
}

EvalResultsPtr CustomFunctions::call(const std::string& fullName, BuiltinArguments& arguments,
                                     std::shared_ptr<Resources> resources, std::shared_ptr<AsmCommands> asmCommands) {
    // The name may come with its signature attached: "playWave (const)" is looked up as
    // "playWave". A text that begins with " (" is kept whole, so the name does not become empty.
    const std::size_t signature = fullName.find(" (");
    const std::string name = signature != std::string::npos && signature > 0 ? fullName.substr(0, signature) : fullName;
    // Clearing here limits getWarnings() to the latest call. The deprecated names only add a
    // warning and then run like their replacements.
    warnings.str({});
    if (name == "setUser") {
        warnings << "setUser function is deprecated, please use setUserReg\n";
    } else if (name == "getUser") {
        warnings << "getUser function is deprecated, please use getUserReg\n";
    }
    if (const auto builtin = registry_.find(name); builtin != registry_.end()) {
        // Reset before the built-in runs, so that -1 afterwards means this call recorded no node
        // address.
        lastNodeAddress = -1;
        return builtin->second(arguments, std::move(resources), std::move(asmCommands));
    }
    const MathCompiler math;
    // The argument count is part of the match: a math name with a count that hasFunction rejects
    // goes on to the waveform generator.
    if (math.hasFunction(name, arguments.size())) {
        std::vector<double> values;
        for (const EvalResultValue& argument : arguments) {
            // The result is computed now, so each argument must already have a value at compile
            // time.
            if (argument.type != CONST && argument.type != CVAR) {
                throw CustomFunctionsException(formatMessage(43, name));
            }
            values.push_back(argument.value.toDouble());
        }
        EvalResultsPtr result = makeEvalResults();
        try {
            result->setValue(Value(math.call(name, values)));
        } catch (const MathCompilerException& e) {
            // Only the text is carried over, so callers see the same exception type as for a wrong
            // argument.
            throw CustomFunctionsException(e.what());
        }
        return result;
    }
    // Any other name is a waveform function; the generator reports an unknown one.
    arguments.insert(arguments.begin(), EvalResultValue(STRING, SUBTYPE_NONE, Value(name), -1));
    // The caller's own vector now has the name in front: f(3, 4) arrives as generate("f", 3, 4).
    return builtins::generate(arguments, std::move(resources), std::move(asmCommands));
}

}  // namespace kelvor
