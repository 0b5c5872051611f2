/*
 * Declares the functions behind the built-in calls of a sequence program, grouped into general
 * ones, triggers, run-time messages and node writes. The built-ins share one signature: evaluated
 * arguments, the Resources and the AsmCommands go in, and an EvalResults with the generated code
 * comes out, so the registry can hold them under a single type. Functions that do not need the
 * Resources still take them for that reason. formatRuntimeMessage and writeNode are helpers with
 * signatures of their own.
 */
#pragma once

#include "awg/CustomFunctions.hpp"

namespace kelvor::builtins {

// A CONST or CVAR argument.
inline bool isConstant(const EvalResultValue& argument) {
    // Tests the type only, so a parameter of type CONST or CVAR counts as constant too; where that
    // matters, the caller looks at the subtype as well.
    return argument.type == CONST || argument.type == CVAR;
}

// Built-ins of the registry, each with the signature of Builtin.
EvalResultsPtr setDIO(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                      std::shared_ptr<AsmCommands> asmCommands);
// Takes no arguments and returns a VAR in a newly allocated register.
EvalResultsPtr getDIO(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                      std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr setID(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                     std::shared_ptr<AsmCommands> asmCommands);
// The first argument must be constant, while the second may be a constant or a VAR. Besides the
// write itself, the generated code raises a trap that reports which register was written.
EvalResultsPtr setUserReg(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                          std::shared_ptr<AsmCommands> asmCommands);
// The register number must be constant; the result is a VAR, even though the number is fixed.
EvalResultsPtr getUserReg(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                          std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr getSweeperLength(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                std::shared_ptr<AsmCommands> asmCommands);
// A negative constant throws, a bool argument only adds a warning, and a parameter produces no
// code.
EvalResultsPtr wait(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                    std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitWave(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                        std::shared_ptr<AsmCommands> asmCommands);
// Accepts a constant only, and also sets the node of its result, not just the assembler list.
EvalResultsPtr setRate(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                       std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr now(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                   std::shared_ptr<AsmCommands> asmCommands);
// Counterpart of now(): that one writes the timestamp reset register, this one writes the compare
// register and then waits for the timestamp trigger.
EvalResultsPtr at(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                  std::shared_ptr<AsmCommands> asmCommands);


// Triggers (TriggerBuiltins.cpp).
EvalResultsPtr getTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                          std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr getAnaTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                             std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr getDigTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                             std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr setTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                          std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                           std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitAnaTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                              std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitDigTrigger(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                              std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitDemodSample(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                               std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitOscPhaseOfDemod(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                   std::shared_ptr<AsmCommands> asmCommands);

// Run-time messages (MessageBuiltins.cpp).
EvalResultsPtr error(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                     std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr info(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                    std::shared_ptr<AsmCommands> asmCommands);
// The format text (first argument) filled with the values; "error" or "info" names the built-in.
std::string formatRuntimeMessage(const BuiltinArguments& arguments, const std::string& functionName);

// Node writes (NodeWriteBuiltins.cpp).
EvalResultsPtr setInt(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                      std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr setDouble(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                         std::shared_ptr<AsmCommands> asmCommands);
// Takes the path and the value separately, so a caller has to check and split its argument list
// first.
EvalResultsPtr writeNode(const EvalResultValue& path, const EvalResultValue& value,
                         const std::shared_ptr<Resources>& resources, const std::shared_ptr<AsmCommands>& asmCommands);

}  // namespace kelvor::builtins
