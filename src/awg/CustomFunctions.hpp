#pragma once

#include "awg/ComponentException.hpp"
#include "awg/EvalResults.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {

class AsmCommands;
class Resources;
class Wavetable;

// A wrong number or type of arguments, or any other error of a built-in that is not about one value.
class CustomFunctionsException : public ComponentException {
public:
    explicit CustomFunctionsException(std::string message = {}) : ComponentException(std::move(message), "CustomFunctions Exception") {}
};

// The value of one argument is not acceptable; the code generator may name the argument.
class CustomFunctionsValueException : public ComponentException {
public:
    CustomFunctionsValueException(std::string message, int32_t argumentIndex)
        : ComponentException(std::move(message), "CustomFunctions Exception"), argumentIndex_(argumentIndex) {}
    int32_t argumentIndex() const { return argumentIndex_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    int32_t argumentIndex_;
    std::string name_;
};

using BuiltinArguments = std::vector<EvalResultValue>;
using Builtin = std::function<EvalResultsPtr(BuiltinArguments&, std::shared_ptr<Resources>,
                                             std::shared_ptr<AsmCommands>)>;

// The built-in functions of the sequencer language. One object per evaluated call; the class-wide state
// (wave table, warnings, node-write record) lives for the process and is guarded by compileMutex().
class CustomFunctions {
public:
    explicit CustomFunctions(std::shared_ptr<Wavetable> wavetable);

    // A registered built-in; else a math function on constants; else a waveform function.
    EvalResultsPtr call(const std::string& name, BuiltinArguments& arguments, std::shared_ptr<Resources> resources,
                        std::shared_ptr<AsmCommands> asmCommands);
    static std::string getWarnings() { return warnings.str(); }

    static std::shared_ptr<Wavetable> wavetable;
    static std::ostringstream warnings;
    // The device node a built-in wrote, -1 when none.
    static int32_t lastNodeAddress;
    static int32_t lastNodeWords;

private:
    const std::map<std::string, Builtin>& registry_;
};

}  // namespace kelvor
