/*
 * Turns syntax nodes for literals, names, array elements, lists, calls, commands and unary
 * operators into EvalResults, which carry values, instructions, a code text and a chain of flow
 * nodes. Operands and statements go back through evaluate, and a list then joins the results of
 * its statements in source order. Many mistakes in the compiled program go to reportError and
 * evaluation goes on, so a caller must expect a result without values, and evaluate can also give
 * null. Some state outlives a single call: the current line, the lead code that one list hands to
 * the next, and the static record of the last written node that a built-in call leaves behind.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/CustomFunctions.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Resources.hpp"
#include "awg/SyntaxNode.hpp"
#include "awg/Wavetable.hpp"

namespace kelvor {
namespace {

// Joins the results of a list's two children into `joined` (which holds the first). An absent child adds
// nothing. `tail` is the last flow node of the joined chain. The second child is statement `statement`
// of `statements`: its entries move behind the joined ones at once, into room taken for the whole list.
void joinListResults(Compiler& compiler, EvalResults& joined, Node*& tail, EvalResultsPtr second,
                     bool firstIsReturn, Resources& scope, std::size_t statement, std::size_t statements) {
    // The second child has already been evaluated when this is tested, so its messages and
    // declarations stand; its result is what gets dropped. The return value goes to the scope,
    // while the code text and the flow nodes gathered so far are cleared. The instructions and
    // values in `joined` stay.
    if (joined.hasReturned) {
        if (firstIsReturn) {
            compiler.reportWarning(formatMessage(26));
        }
        scope.setReturnValue(joined.lastValue());
        joined.code.clear();
        joined.node.reset();
        tail = nullptr;
        return;
    }
    if (!second) {
        return;
    }
    // The second result is dropped after the join: its entries move.
    joined.asmList.appendPart(std::move(second->asmList), statement, statements);
    joined.values.insert(joined.values.end(), second->values.begin(), second->values.end());
    // Once this is set, the join for the next statement takes the branch at the top.
    joined.hasReturned = joined.hasReturned || second->hasReturned;
    // Appended in place: the code of a long statement list would otherwise be copied once per statement.
    if (!joined.code.empty()) {
        // Results "a" and "b" give "a,b"; a first text gets no comma in front.
        joined.code += ',';
    }
    joined.code += second->code;
    if (second->node) {
        // Without a tail there is no chain yet, so the second result's node becomes its head.
        // Keeping the tail between joins saves walking the whole chain for each statement.
        if (tail) {
            linkBehind(*tail, second->node);
        } else {
            joined.node = second->node;
        }
        // The second result may bring a chain of its own, so the new tail is the end of that chain
        // and not its first node.
        tail = lastNodeOfChain(second->node.get());
    }
}

}  // namespace

EvalResultsPtr Compiler::evaluateValue(const SyntaxNode& node, EvalResultsPtr result) {
    if (node.varType == STRING) {
        std::string text = node.name;
        // One matching pair of quotes is removed: "abc" in double or single quotes gives abc,
        // while mixed quotes stay. The length test keeps a lone quote character from counting as
        // both its own start and end.
        if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') ||
                                 (text.front() == '\'' && text.back() == '\''))) {
            text = text.substr(1, text.size() - 2);
        }
        result->setValue(text);
        result->code = text;
    } else {
        // The value keeps its full precision and the code text does not: 1.234567 is written as
        // 1.2346 but calculated with as 1.234567.
        result->setValue(node.value);
        // What a stream with precision 5 prints.
        result->code = generalNumberText(node.value, 5);
    }
    return result;
}

// NOTYPE marks the use of a name that was declared before, and its type is looked up in the scope;
// the other handled types are declarations and enter the name there. Either way the code text is
// the name itself.
EvalResultsPtr Compiler::evaluateVariable(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr result = makeEvalResults();
    const std::string& name = node.name;
    result->code = name;
    try {
        switch (node.varType) {
            case NOTYPE:
                switch (scope->getVarType(name)) {
                    case VAR:
                        result->setValue(VAR, scope->getRegister(name));
                        break;
                    case STRING:
                        result->setValue(scope->readString(name));
                        break;
                    case CONST:
                        result->setValue(scope->readConst(name));
                        break;
                    case CVAR:
                        result->setValue(scope->readCVar(name));
                        break;
                    case WAVE:
                        result->setValue(scope->readWave(name));
                        break;
                    // A name with another type yields a result without values and without a
                    // message from here.
                    default:
                        break;
                }
                break;
            case VAR:
                // The declaration has to come first, because the register is then looked up by
                // name.
                scope->declareVar(name);
                result->setValue(VAR, scope->getRegister(name));
                result->addAsm(asmCommands->valueStart(result->lastRegister()));
                break;
            case STRING:
                scope->declareString(name, SUBTYPE_NONE);
                // A freshly declared string, constant or cvar has a type but no content yet, so
                // the result carries the type alone.
                result->setValue(STRING);
                break;
            case CONST:
                scope->declareConst(name, SUBTYPE_NONE);
                result->setValue(CONST);
                break;
            case CVAR:
                scope->declareCVar(name, SUBTYPE_NONE);
                result->setValue(CVAR);
                break;
            case WAVE: {
                // The wavetable decides what the waveform is called, so the scope stores that name
                // for the variable. Later lookups must use the stored name and not assume it
                // equals the variable's.
                const std::string waveformName = wavetable->newWaveform(name)->name;
                scope->declareWave(name, waveformName);
                result->setValue(WAVE, Value(waveformName));
                break;
            }
            default:
                reportError(formatMessage(186, name));
        }
    } catch (const ResourcesException& e) {
        reportError(e.what());
        // Callers recognise the failed lookup or declaration by the empty values; the code text
        // still holds the name.
        result->values.clear();
    }
    return result;
}

// Gives a reference to a sample, not its content: the value is the index, marked SUBTYPE_SAMPLE,
// and `waveform` says where it lies. writeSample uses the two together to store into the element.
EvalResultsPtr Compiler::evaluateArray(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr result = makeEvalResults();
    if (node.children.size() != 2) {
        // A node without exactly two children yields an empty result and no message from here.
        return result;
    }
    const EvalResultsPtr wave = evaluate(node.children[0], scope);
    EvalResultsPtr index = evaluate(node.children[1], scope);
    if (!index) {
        // An absent index becomes an empty result, so that the checks below can query it without a
        // null test.
        index = makeEvalResults();
    }
    // The order of the checks matters: the name is read only from a single wave, and the length
    // only from a waveform that was found.
    if (!wave || !wave->isSingle(WAVE)) {
        reportError(formatMessage(0));
    } else if (!index->isConstant()) {
        reportError(formatMessage(1));
    } else if (const auto waveform = wavetable->getWaveform(wave->lastValue().toString()); !waveform) {
        // The name is known as a wave, but the wavetable has no waveform for it.
        reportError(formatMessage(211));
    } else if (const unsigned sample = index->lastValue().toUnsigned(); sample < waveform->byteLength / 2) {
        // A sample takes two bytes, so with a byteLength of 32 the indexes 0 to 15 arrive here and
        // 16 is reported.
        result->setValue(WAVE, SUBTYPE_SAMPLE, Value(sample));
        result->waveform = waveform;
    } else {
        reportError(formatMessage(2));
    }
    return result;
}

EvalResultsPtr Compiler::evaluateList(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    // Statement lists nest to the left as deep as the program is long: the spine is walked, not recursed.
    std::vector<const SyntaxNode*> spine{&node};
    while (const SyntaxNode* head = child(*spine.back(), 0)) {
        if (head->kind != eLIST) {
            break;
        }
        spine.push_back(head);
        // The lists on the spine are not passed to evaluate, so the line for messages and
        // instructions is set here while walking down.
        currentLine = head->line;
        asmCommands->setLineNr(head->line);
    }
    const SyntaxNode& innermost = *spine.back();
    EvalResultsPtr joined = makeEvalResults();
    Node* tail = nullptr;
    const SyntaxNode* firstChild = child(innermost, 0);
    if (const EvalResultsPtr first = evaluate(firstChild, scope)) {
        // `joined` now is the first statement's own result, and the later ones are appended to it
        // in place. An absent first statement leaves the empty result made above.
        joined = first;
        tail = lastNodeOfChain(joined->node.get());
    }
    // An enclosing list may have left its code in lead_ for exactly this node. It is put in front
    // of the first statement's code, and the mark is cleared so that it is used once.
    const bool leads = &node == leadList_;
    if (leads) {
        joined->asmList.lead(std::move(lead_));
        leadList_ = nullptr;
    }
    // The first statement and one behind it per level of the spine.
    const std::size_t statements = spine.size() + 1;
    // For ((a, b), c) the spine has two lists and `statements` is 3: a is statement 1, and the
    // loop passes 2 for b and 3 for c.
    std::size_t statement = 1;
    // The spine was collected from the outside in, so walking it backwards gives the statements in
    // source order.
    for (auto list = spine.rbegin(); list != spine.rend(); ++list) {
        // Only the innermost list has a plain statement as its first child; further out the first
        // child is another list.
        const bool firstIsReturn =
            list == spine.rbegin() && firstChild && firstChild->kind == eCOMMAND && firstChild->command == eRETURN;
        const SyntaxNode* second = child(**list, 1);
        // Declarations in front of the statements: the code so far leads the statements' list instead of
        // going in front of it once it is long.
        if (leads && leadHandsOn_ && *list == &node && second && second->kind == eLIST) {
            // The code must be handed over before `second` is evaluated below, since that
            // evaluation picks it up through leadList_. Clearing leadHandsOn_ keeps this from
            // happening a second time.
            lead_ = joined->asmList.take();
            leadList_ = second;
            leadHandsOn_ = false;
        }
        // The statement is evaluated even when an earlier one has returned; joinListResults then
        // decides whether its result is used.
        joinListResults(*this, *joined, tail, evaluate(second, scope), firstIsReturn, *scope, ++statement,
                        statements);
    }
    return joined;
}

EvalResultsPtr Compiler::evaluateFunctionCall(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const SyntaxNode* callee = child(node, 0);
    const std::string name = callee ? callee->name : std::string();
    // A function defined in the program takes precedence over a built-in one of the same name.
    if (scope->hasFunction(name, "")) {
        return evaluateUserCall(node, scope);
    }
    EvalResultsPtr result = makeEvalResults();
    CustomFunctions builtins(wavetable);
    // The arguments are evaluated in a child scope named after the function, whereas the built-in
    // itself is given the caller's scope.
    const std::shared_ptr<Resources> argumentScope = scope->newChildScope(name);
    const SyntaxNode* argumentList = child(node, 1);
    const EvalResultsPtr arguments = evaluate(argumentList, argumentScope);
    BuiltinArguments values;
    if (arguments) {
        values = arguments->values;
        // The instructions that compute the arguments must stand before those of the call, which
        // are added below. The argument values are copied, and `arguments` is still needed for its
        // code text.
        result->asmList = std::move(arguments->asmList);
    }
    try {
        const EvalResultsPtr call = builtins.call(name, values, scope, asmCommands);
        reportWarning(CustomFunctions::getWarnings());
        result->addAsmList(std::move(call->asmList));
        result->values = call->values;
        result->node = call->node;
        result->waveform = call->waveform;
    } catch (const CustomFunctionsException& e) {
        reportError(e.what(), callee ? callee->line : -1);
    } catch (CustomFunctionsValueException& e) {
        if (!inUserFunctionCall) {
            reportError(e.what());
        } else {
            // The user call that expands this body names the argument and reports it where it came from.
            const std::vector<std::string> names = getArgumentNames(argumentList);
            const auto index = static_cast<std::size_t>(e.argumentIndex());
            // The exception is caught by non-const reference so that the name set here travels on
            // with the rethrow. A negative index turns into a huge unsigned number and, like one
            // past the end, gives an empty name.
            e.setName(index < names.size() ? names[index] : std::string());
            throw;
        }
    } catch (const WavetableException& e) {
        reportError(e.what());
    }
    // Built after a reported error as well. For a function f with the argument text 8 this is
    // f(8), and a waveform that results remembers it as the call that made it.
    result->code = arguments ? name + "(" + arguments->code + ")" : name + "()";
    if (result->waveform) {
        result->waveform->function = result->code;
    }
    recordElement(*result, CodeElement::inst, scope->name(), node.line);
    // A negative address means that no node is pending. writtenNodes is a flat list of pairs,
    // address then word count, hence the step of two; an address already present keeps its first
    // count. With 64, 8 in the list, another call for address 64 adds nothing.
    if (CustomFunctions::lastNodeAddress >= 0) {
        bool recorded = false;
        for (std::size_t i = 0; i < writtenNodes.size(); i += 2) {
            recorded = recorded || writtenNodes[i] == CustomFunctions::lastNodeAddress;
        }
        if (!recorded) {
            writtenNodes.push_back(CustomFunctions::lastNodeAddress);
            writtenNodes.push_back(CustomFunctions::lastNodeWords);
        }
        // The record is static, so it is reset here to keep the next call from entering the same
        // node again.
        CustomFunctions::lastNodeAddress = -1;
    }
    return result;
}

EvalResultsPtr Compiler::evaluateCommand(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    switch (node.command) {
        case eNEG:
        case ePOS:
        case eINV:
        case eNOT:
            return evaluateUnary(node, scope);
        // Reaching this dispatcher with a break or continue is itself the error, and evaluation
        // goes on with an empty result.
        case eBREAK:
            reportError(formatMessage(9));
            return makeEvalResults();
        case eCONTINUE:
            reportError(formatMessage(24));
            return makeEvalResults();
        case eIF:
            return evaluateIf(node, scope);
        case eIFELSE:
            return evaluateIfElse(node, scope);
        case eSWITCH:
            return evaluateSwitch(node, scope);
        case eCASE:
            // Unlike the misplaced break and continue above, a case label here stops the
            // evaluation with an exception.
            throw CompilerException(formatMessage(21));
        case eFOR:
            return evaluateFor(node, scope);
        case eWHILE:
            return evaluateWhile(node, scope);
        case eDOWHILE:
            return evaluateDoWhile(node, scope);
        case eREPEAT:
            return evaluateRepeat(node, scope);
        case eCONDEXPR:
            return evaluateConditional(node, scope);
        case eRETURN:
            return evaluateReturn(node, scope);
        case eGOTO:
            return evaluateGoto(node);
        case eNOCMD:
            reportError(formatMessage(25));
            return makeEvalResults();
        default:
            return makeEvalResults();
    }
}

// The operand's own result is reused in most branches, so new instructions land behind those that
// compute the operand.
EvalResultsPtr Compiler::evaluateUnary(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr operand = evaluate(child(node, 0), scope);
    // Unary plus hands the operand back without a type check, even when it is null.
    if (node.command == ePOS) {
        return operand;
    }
    const int32_t missingMessage = node.command == eNEG ? 92 : node.command == eINV ? 89 : 98;
    if (!operand) {
        reportError(formatMessage(missingMessage, varTypeToString(NOTYPE)));
        return makeEvalResults();
    }
    const int32_t type = operand->singleVarType();
    const Value value = operand->lastValue();
    if (type == VAR) {
        // The outcome goes into a new register, because the source may belong to a variable that
        // must keep its value.
        const int32_t reg = Resources::newRegister();
        const int32_t source = operand->lastRegister();
        if (node.command == eNOT) {
            const std::string zero = scope->newLabel("nzero");
            const std::string end = scope->newLabel("end");
            // The result starts as 0. A source of 0 branches to the first label, where 1 is added;
            // a source of 7 falls through to the branch on register 0, which serves as the jump
            // past that addition, and the result stays 0.
            operand->addAsmList(asmCommands->ADDI(reg, 0, 0.0));
            operand->addAsmList(asmCommands->BRZ(source, zero, false));
            operand->addAsmList(asmCommands->BRZ(0, end, false));
            operand->addAsm(asmCommands->label(zero));
            operand->addAsmList(asmCommands->ADDI(reg, 0, 1.0));
            operand->addAsm(asmCommands->label(end));
        } else {
            // Both operators are a subtraction from a start value: negation computes 0 - x, and
            // inversion -1 - x, which in two's complement is ~x. For x = 5 that gives -5 and -6.
            operand->addAsmList(asmCommands->ADDI(reg, 0, node.command == eNEG ? 0.0 : -1.0));
            operand->addAsmList(asmCommands->SUBR(reg, source));
        }
        operand->setValue(VAR, reg);
    } else if (type == CONST || type == CVAR) {
        if (node.command == eNEG) {
            operand->setValue(-value.toDouble());
        } else if (node.command == eINV) {
            // Inversion works on the 32-bit integer: 5 becomes 0xFFFFFFFA. The complement is taken
            // unsigned and handed on as such.
            operand->setValue(Value(~static_cast<uint32_t>(asmCommands->toInt(value.toDouble()))));
        } else {
            operand->setValue(Value(toWord(value) == 0 ? 1 : 0));
        }
    } else if (node.command == eNOT && (type == WAVE || type == STRING)) {
        operand->setValue(Value(value.toString().empty() ? 0 : 1));
    } else if (node.command == eNEG && type == WAVE) {
        return negateWaveform(*operand);
    } else {
        // After the message the operand is returned with the value it had.
        reportError(formatMessage(missingMessage, varTypeToString(type)));
    }
    return operand;
}

}  // namespace kelvor
