#pragma once

#include "awg/CustomFunctions.hpp"

namespace kelvor::builtins {

// Built-ins of the registry, each with the signature of Builtin.
EvalResultsPtr setDIO(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                      std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr getDIO(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                      std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr setID(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                     std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr setUserReg(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                          std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr getUserReg(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                          std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr getSweeperLength(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr wait(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                    std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr waitWave(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                        std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr setRate(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                       std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr now(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                   std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr at(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                  std::shared_ptr<AsmCommands> asmCommands);

}  // namespace kelvor::builtins
