#pragma once

#include "awg/CustomFunctions.hpp"

namespace kelvor::builtins {

// Rate codes name 1.8 GHz divided by 2 to the power of the code.
constexpr int32_t highestRateCode = 13;

// Evaluates a waveform function: the first argument names it, the others are its arguments.
EvalResultsPtr generate(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                        std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr playWave(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                        std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr playWaveNow(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                           std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr playWaveIndexed(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                               std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr playWaveNowIndexed(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                                  std::shared_ptr<AsmCommands> asmCommands);
EvalResultsPtr playAuxWave(BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                           std::shared_ptr<AsmCommands> asmCommands);

// A rate code outside 0..highestRateCode would carry into the neighbouring fields of the configuration
// word: 61 below, 62 above, for argument `index` of `function`.
void checkRateCode(int32_t code, const std::string& function, int32_t index);

}  // namespace kelvor::builtins
