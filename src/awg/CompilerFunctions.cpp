#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/CustomFunctions.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Prefetch.hpp"
#include "awg/Resources.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>
#include <map>

namespace kelvor {
namespace {

std::string joinSignature(const std::vector<std::string>& types) {
    std::string text = "(";
    for (std::size_t index = 0; index < types.size(); ++index) {
        text += (index > 0 ? "," : "") + types[index];
    }
    return text + ")";
}

// Sets a flag for a scope and puts the old value back on every way out.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

// An entry on a stack while a user call is expanded (its end label, the call itself), taken off on every
// way out.
template <typename Entry>
class Stacked {
public:
    Stacked(std::vector<Entry>& stack, Entry entry) : stack_(stack) { stack_.push_back(std::move(entry)); }
    ~Stacked() { stack_.pop_back(); }
    Stacked(const Stacked&) = delete;
    Stacked& operator=(const Stacked&) = delete;

private:
    std::vector<Entry>& stack_;
};

// A call that is not expanded stands for a value of the function's type, so that the expressions around
// it add no errors of their own.
void standInForCall(EvalResults& result, int32_t returnType, int32_t returnRegister) {
    switch (returnType) {
        case VAR:
            result.setValue(VAR, returnRegister);
            break;
        case CONST:
        case CVAR:
            result.setValue(returnType, Value(0.0));
            break;
        case STRING:
        case WAVE:
            result.setValue(returnType, Value(std::string()));
            break;
        default:
            break;
    }
}

// Thrown once a recursive call is reported: the function it is found in is not compiled further, so its
// one message brings no errors of the code around the call after it.
struct RecursiveCallRefused {};

// The calls of a chain shown in a message: the outermost and the innermost few.
constexpr std::size_t shownCallsAtEachEnd = 3;

// The program's labels stand in the asm text behind an underscore: generated labels never start with
// one, and a mnemonic such as "end" is no label name then.
constexpr char userLabelMark = '_';

std::string userLabelText(const std::string& name) {
    return userLabelMark + name;
}

}  // namespace

std::vector<const SyntaxNode*> listItems(const SyntaxNode* list) {
    std::vector<const SyntaxNode*> items;
    std::vector<const SyntaxNode*> pending{list};
    while (!pending.empty()) {
        const SyntaxNode* node = pending.back();
        pending.pop_back();
        if (node && node->kind == eLIST) {
            pending.push_back(child(*node, 1));
            pending.push_back(child(*node, 0));
        } else if (node) {
            items.push_back(node);
        }
    }
    return items;
}

std::vector<std::string> getParameterTypes(const SyntaxNode* parameters) {
    std::vector<std::string> types;
    for (const SyntaxNode* parameter : listItems(parameters)) {
        types.push_back(varTypeToString(parameter->varType));
    }
    return types;
}

std::string getSignature(const SyntaxNode* parameters) {
    return joinSignature(getParameterTypes(parameters));
}

std::string getSignature(const EvalResultsPtr& arguments) {
    if (!arguments) {
        return {};
    }
    std::vector<std::string> types;
    for (const EvalResultValue& value : arguments->values) {
        types.push_back(varTypeToString(value.type));
    }
    return joinSignature(types);
}

std::vector<std::string> getArgumentNames(const SyntaxNode* arguments) {
    std::vector<std::string> names;
    for (const SyntaxNode* argument : listItems(arguments)) {
        names.push_back(argument->kind == eVARIABLE ? argument->name : std::string());
    }
    return names;
}

EvalResultsPtr Compiler::evaluateFunction(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr result = makeEvalResults();
    // A declarator that is a plain name has no parameter list and no callee under it.
    const SyntaxNode* declarator = child(node, 0);
    const SyntaxNode* callee = declarator && declarator->kind == eFUNCTIONCALL ? child(*declarator, 0) : nullptr;
    if (node.children.size() < 4 || !callee) {
        reportError(formatMessage(41));
        return result;
    }
    const std::string name = callee->name;
    const SyntaxNode* parameters = child(node, 1);
    const SyntaxNode* bodyNode = child(node, 2);
    const SyntaxNode* returnTypeNode = child(node, 3);
    const std::string signature = getSignature(parameters);
    const int32_t returnType = returnTypeNode ? returnTypeNode->varType : VOID;
    try {
        scope->addFunction(name, signature, returnType);
    } catch (const ResourcesException& e) {
        reportError(e.what());
        return result;
    }
    try {
        scope->addFunctionArguments(name, signature, parameters);
    } catch (const ResourcesException& e) {
        reportError(e.what(), parameters ? parameters->line : -1);
        return result;
    }
    if (!bodyNode) {
        reportWarning(formatMessage(38, name));
        return result;
    }
    const std::shared_ptr<Resources> functionScope = scope->getFunctionScope(name, signature);
    EvalResultsPtr body;
    if (name != "main") {
        // The body is compiled here only to check it; every call compiles it again. A call of itself is
        // found here already.
        structure.suspend();
        scope->setFunctionBody(name, signature, bodyNode);
        {
            const FlagScope defining(inFunctionDefinition, true);
            const Stacked<ExpandingCall> defined(expandingCalls_, ExpandingCall{name + signature, name, node.line});
            try {
                body = evaluate(bodyNode, functionScope);
            } catch (const RecursiveCallRefused&) {
                structure.resume();
                return makeEvalResults();
            }
        }
        structure.resume();
    } else {
        body = evaluate(bodyNode, functionScope);
        if (body) {
            Asm marker = asmCommands->loadNode(functionScope);
            prefetch->setRoot(body->node, marker);
            result->addAsm(std::move(marker));
            result->addAsmList(body->asmList);
        }
    }
    if (body) {
        if (returnType == VOID || body->hasReturned) {
            return result;
        }
        reportError(formatMessage(42, name, varTypeToString(returnType)), node.line);
    } else {
        reportWarning(formatMessage(38, name));
    }
    return makeEvalResults();
}

EvalResultsPtr Compiler::evaluateUserCall(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr result = makeEvalResults();
    const std::string name = child(node, 0)->name;
    const Stacked<std::string> returnLabel(returnLabels, scope->newLabel("ret"));
    const SyntaxNode* argumentList = child(node, 1);
    const EvalResultsPtr arguments = evaluate(argumentList, scope);
    const std::string signature = getSignature(arguments);
    if (!scope->hasFunction(name, signature)) {
        reportError(formatMessage(44, name + signature, scope->listFunctionCandidates(name)));
        return result;
    }
    const int32_t returnType = scope->getFunctionReturnType(name, signature);
    // Every call is expanded inline: a function that reaches itself would expand without end. Its one
    // message is given once, however many calls lead into the recursion.
    if (isExpanding(name + signature)) {
        if (refusedRecursions_.insert(name + signature).second) {
            reportError(formatMessage(219, name));
        }
        throw RecursiveCallRefused{};
    }
    const Stacked<ExpandingCall> expandingCall(expandingCalls_, ExpandingCall{name + signature, name, node.line});
    scope->instantiateFunctionScope(name, signature);
    const std::shared_ptr<Resources> functionScope = scope->getFunctionScope(name, signature);
    const int32_t parameterCount = scope->getArgumentCount(name, signature);
    std::vector<std::string> argumentNames;
    if (arguments) {
        result->addAsmList(arguments->asmList);
        if (static_cast<std::size_t>(parameterCount) != arguments->values.size()) {
            reportError(formatMessage(45, name, parameterCount, arguments->values.size()));
            return makeEvalResults();
        }
        argumentNames = getArgumentNames(argumentList);
        for (int32_t index = 0; index < parameterCount; ++index) {
            const std::string parameter = scope->getArgumentName(name, signature, index);
            const int32_t type = scope->getArgumentType(name, signature, index);
            const EvalResultValue& argument = arguments->values[static_cast<std::size_t>(index)];
            const bool constant = argument.type == CONST || argument.type == CVAR;
            const bool accepted = type == CONST || type == CVAR ? constant
                                  : type == STRING             ? argument.type == STRING
                                  : type == WAVE               ? argument.type == WAVE
                                                               : true;
            if (!accepted) {
                reportError(formatMessage(40, name, parameter, varTypeToString(type)));
                return makeEvalResults();
            }
            try {
                switch (type) {
                    case VAR: {
                        const int32_t reg = functionScope->getRegister(parameter);
                        result->addAsmList(constant ? asmCommands->ADDI(reg, 0, argument.value.toDouble())
                                                    : asmCommands->ADDI(reg, argument.reg, 0.0));
                        break;
                    }
                    case CONST:
                        functionScope->writeConst(parameter, argument.value.toDouble(), argument.subType, true);
                        break;
                    case CVAR:
                        functionScope->writeCVar(parameter, argument.value.toDouble(), argument.subType);
                        break;
                    case STRING:
                        functionScope->writeString(parameter, argument.value.toString(), argument.subType);
                        break;
                    case WAVE:
                        functionScope->writeWave(parameter, argument.value.toString(), argument.subType);
                        break;
                    default:
                        break;
                }
            } catch (const ResourcesException& e) {
                reportError(e.what());
            }
            reportWarning(functionScope->takeWarnings());
        }
    }
    if (returnType == VAR) {
        functionScope->setReturnRegister(Resources::newRegister());
    }
    // A definition being checked needs only the type of what a call gives: the callee's body was checked
    // at its own definition and is expanded at every call that is compiled. Checking it again here made a
    // chain of functions cost the square of its depth. Compile-time values are still expanded.
    if (inFunctionDefinition && (returnType == VAR || returnType == VOID)) {
        standInForCall(*result, returnType, functionScope->getReturnRegister());
        return result;
    }
    structure.suspend();
    const int32_t callLine = currentLine;
    const bool nested = inUserFunctionCall;
    EvalResultsPtr body;
    try {
        const FlagScope expanding(inUserFunctionCall, true);
        body = evaluate(functionScope->getFunctionBody(name, signature).get(), functionScope);
    } catch (const RecursiveCallRefused&) {
        // The outermost call stands for a value of its type; the calls inside it are given up.
        structure.resume();
        if (nested) {
            throw;
        }
        standInForCall(*result, returnType, functionScope->getReturnRegister());
        return result;
    } catch (const CompileDepthException&) {
        // The innermost call names the whole chain, at the line of its outermost call.
        currentLine = expandingCalls_.front().line;
        throw CompileLimitException(formatMessage(226, describeCallChain()));
    } catch (CustomFunctionsValueException& e) {
        // A built-in refused a value: report it at the outermost call that passed it down by name.
        bool isParameter = false;
        std::size_t position = 0;
        for (int32_t index = 0; index < parameterCount; ++index) {
            if (scope->getArgumentName(name, signature, index) == e.name()) {
                isParameter = true;
                position = static_cast<std::size_t>(index);
                break;
            }
        }
        if (!isParameter) {
            reportError(e.what());
        } else if (nested && position < argumentNames.size() && !argumentNames[position].empty()) {
            e.setName(argumentNames[position]);
            structure.resume();
            throw;
        } else {
            currentLine = callLine;
            reportError(e.what(), callLine);
        }
    }
    structure.resume();
    if (!body) {
        return result;
    }
    // The body is the long part of a call's code: the arguments' code goes in front of it, and the code of
    // the calls beneath does not move.
    body->asmList.prepend(std::move(result->asmList));
    result->asmList = std::move(body->asmList);
    result->node = body->node;
    result->code = arguments ? name + "(" + arguments->code + ")" : name + "()";
    recordElement(*result, CodeElement::func, scope->name(), node.line);
    result->addAsm(asmCommands->label(returnLabels.back()));
    if (returnType == VOID || body->hasReturned) {
        result->setValue(returnType, functionScope->getReturnValue(), functionScope->getReturnRegister());
    }
    return result;
}

bool Compiler::isExpanding(const std::string& function) const {
    return std::any_of(expandingCalls_.begin(), expandingCalls_.end(),
                       [&function](const ExpandingCall& call) { return call.function == function; });
}

std::string Compiler::describeCallChain() const {
    std::string text;
    for (std::size_t index = 0; index < expandingCalls_.size(); ++index) {
        const bool shown = index < shownCallsAtEachEnd || index + shownCallsAtEachEnd >= expandingCalls_.size();
        if (!shown) {
            if (index == shownCallsAtEachEnd) {
                text += " > ...";
            }
            continue;
        }
        const ExpandingCall& call = expandingCalls_[index];
        text += (index > 0 ? " > " : "") + call.name + " (line " + std::to_string(call.line) + ")";
    }
    return text;
}

EvalResultsPtr Compiler::evaluateReturn(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const int32_t returnType = scope->getReturnType();
    EvalResultsPtr result = makeEvalResults();
    const SyntaxNode* expressionNode = child(node, 0);
    if (!expressionNode) {
        if (returnType != VOID) {
            reportError(formatMessage(153, varTypeToString(returnType)));
            return makeEvalResults();
        }
        result->code = "return";
    } else {
        const EvalResultsPtr value = evaluate(expressionNode, scope);
        if (!value) {
            reportError(formatMessage(157));
            return result;
        }
        result->addAsmList(std::move(value->asmList));
        result->code = "return " + value->code;
        structure.removeElement(value->codeElementId);
        const int32_t type = value->singleVarType();
        // False when the value does not fit the function's type.
        bool fits = false;
        switch (returnType) {
            case VAR:
                if (type == VAR) {
                    result->addAsmList(asmCommands->ADDI(scope->getReturnRegister(), value->lastRegister(), 0.0));
                    fits = true;
                } else if (type == CONST || type == CVAR) {
                    result->addAsmList(asmCommands->ADDI(scope->getReturnRegister(), 0, value->lastValue()));
                    fits = true;
                }
                break;
            case CONST:
            case CVAR:
            case STRING:
                fits = returnType == STRING ? type == STRING : type == CONST || type == CVAR;
                if (fits) {
                    result->setValue(EvalResultValue(value->lastValue()));
                    scope->setReturnValue(value->lastValue());
                }
                break;
            case WAVE:
                fits = type == WAVE || type == STRING;
                if (type == WAVE) {
                    result->setValue(EvalResultValue(value->lastValue()));
                    scope->setReturnValue(value->lastValue());
                } else if (type == STRING && value->singleSubType() != SUBTYPE_PARAMETER) {
                    const std::string waveName = value->lastValue().toString();
                    if (wavetable->hasWaveform(waveName)) {
                        result->setValue(WAVE, value->singleSubType(), value->lastValue());
                        scope->setReturnValue(value->lastValue());
                    } else {
                        reportError(formatMessage(210, waveName));
                    }
                }
                break;
            default:
                reportError(formatMessage(155, varTypeToString(type)));
                return makeEvalResults();
        }
        if (!fits) {
            reportError(formatMessage(156, varTypeToString(returnType), varTypeToString(type)));
            return makeEvalResults();
        }
    }
    if (!returnLabels.empty()) {
        result->addAsmList(jump(returnLabels.back()));
    }
    result->hasReturned = true;
    recordElement(*result, CodeElement::inst, scope->name(), node.line);
    return result;
}

EvalResultsPtr Compiler::evaluateGoto(const SyntaxNode& node) {
    EvalResultsPtr result = makeEvalResults();
    if (const SyntaxNode* target = child(node, 0)) {
        userJumps_ = true;
        result->addAsmList(jump(userLabelText(target->name)));
    }
    return result;
}

EvalResultsPtr Compiler::evaluateLabel(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr result = makeEvalResults();
    if (const SyntaxNode* name = child(node, 0)) {
        userLabelLines_[name->name] = node.line;
        Asm start = asmCommands->label(userLabelText(name->name));
        const int32_t startId = start.id;
        result->addAsm(std::move(start));
        // A goto may run what follows again: for the prefetch it is the body of a loop the label heads.
        result->node = addMarker(*result, asmCommands->loopNode(scope));
        result->node->labelRegion = true;
        result->node->startAsmId = startId;
    }
    return result;
}

void Compiler::checkUserLabels() {
    std::unordered_set<std::string> placed;
    std::map<std::string, int32_t> named;
    for (const Asm& entry : asmList) {
        const AsmText& text = entry.command.text;
        if (!text.starts_with(userLabelMark)) {
            continue;
        }
        if (entry.command.opcode == OP_LABEL) {
            const std::string name = text.substr(1, text.size() - 2);
            if (!placed.insert(name).second) {
                reportError(formatMessage(218, name), userLabelLines_[name]);
            }
        } else if (isBranchOpcode(entry.command.opcode)) {
            named.emplace(text.substr(1), entry.line);
        }
    }
    for (const auto& [name, line] : named) {
        if (!placed.contains(name)) {
            reportError(formatMessage(90, name), line);
        }
    }
}

}  // namespace kelvor
