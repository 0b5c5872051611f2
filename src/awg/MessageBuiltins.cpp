/*
 * Builds the text of a program's error and info messages at compile time and emits the instruction
 * that reports it. The first argument is a boost format string and the others are fed to it in
 * order. Failures of the formatting library are turned into the compiler's own numbered messages,
 * so the caller sees no boost exception from the formatting.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Builtins.hpp"
#include "awg/ErrorMessages.hpp"

#include <boost/format.hpp>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace kelvor::builtins {
namespace {

EvalResultsPtr runtimeMessage(BuiltinArguments& arguments, AsmCommands& asmCommands, bool isError) {
    EvalResultsPtr result = makeEvalResults();
    result->addAsm(asmCommands.runtimeMessage(formatRuntimeMessage(arguments, isError ? "error" : "info"), isError));
    return result;
}

// Feeds one value: a whole number as an int, so that 3.0 prints as 3.
void feed(boost::format& text, const EvalResultValue& value) {
    if (value.type == CONST || value.type == CVAR) {
        const double number = value.value.toDouble();
        // This domain_error is not seen by the user: the caller's general handler turns it into
        // message 140.
        if (!std::isfinite(number)) {
            throw std::domain_error("not a finite number");
        }
        // A value such as 3.5 is fed as a double.
        if (number != std::round(number)) {
            text % number;
        } else {
            text % toWord(value.value);
        }
    } else if (value.type == STRING) {
        text % value.value.toString();
    } else {
        throw CustomFunctionsException(formatMessage(81));
    }
}

}  // namespace

std::string formatRuntimeMessage(const BuiltinArguments& arguments, const std::string& functionName) {
    if (arguments.empty()) {
        throw CustomFunctionsException(formatMessage(39, functionName));
    }
    if (arguments.front().type != STRING) {
        throw CustomFunctionsException(formatMessage(141, functionName));
    }
    const auto unreadable = [&] { return CustomFunctionsValueException(formatMessage(140, functionName), 0); };
    // Optional, so that the format can be constructed inside the try block and still be used after
    // it.
    std::optional<boost::format> text;
    try {
        text.emplace(arguments.front().value.toString());
    } catch (const boost::io::format_error&) {
        throw unreadable();
    }
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        try {
            // Feeding one value more than the format has places for throws too_many_args here; a
            // missing value shows only when the text is built.
            feed(*text, arguments[index]);
        } catch (const boost::io::too_many_args&) {
            // The handlers go from specific to general. With std::exception first, the messages
            // 139 and 81 would be lost to 140.
            throw CustomFunctionsException(formatMessage(139, functionName));
        } catch (const CustomFunctionsException&) {
            throw;
        } catch (const std::exception&) {
            throw unreadable();
        }
    }
    try {
        return text->str();
    } catch (const boost::io::too_few_args&) {
        // Fewer values than places, for example two places and one value.
        throw CustomFunctionsException(formatMessage(138, functionName));
    } catch (const std::exception&) {
        throw unreadable();
    }
}

EvalResultsPtr error(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands> asmCommands) {
    return runtimeMessage(arguments, *asmCommands, true);
}

EvalResultsPtr info(BuiltinArguments& arguments, std::shared_ptr<Resources>, std::shared_ptr<AsmCommands> asmCommands) {
    return runtimeMessage(arguments, *asmCommands, false);
}

}  // namespace kelvor::builtins
