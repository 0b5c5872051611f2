/*
 * Compiles if, if-else and the conditional expression into branch instructions, and records the
 * same choice as elements and links in the structure graph. A condition held in a register gives
 * code for the paths with a run-time branch between them, while a constant condition is settled
 * during compilation and contributes only the chosen path. The two if forms share their start,
 * which evaluates the condition and builds the statement element; the small jump helpers then pick
 * the instruction. Links are opened and closed around the evaluation of the bodies, so the order
 * of the graph calls matters as much as the order of the code.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"

#include <optional>

namespace kelvor {
namespace {

// Used for the two bodies of a run-time if-else. The kind is set on the child before a body is
// evaluated in it, and the parent scope keeps its own kind.
std::shared_ptr<Resources> branchScope(const std::shared_ptr<Resources>& scope, const std::string& suffix) {
    std::shared_ptr<Resources> branch = scope->newChildScope(suffix);
    branch->setBranchKind(Resources::Branch);
    return branch;
}

void appendPart(EvalResults& result, const EvalResultsPtr& part) {
    // A path that gave no result adds no code. Only the code is taken over here; value, node and
    // return state are left to the caller.
    if (part) {
        result.addAsmList(part->asmList);
    }
}

std::string conditionalCode(const EvalResults& condition, const EvalResultsPtr& ifTrue, const EvalResultsPtr& ifFalse) {
    // A side without a result leaves its place empty: condition "x", true side "1" and no false
    // side give "(x) ? 1 : ".
    return "(" + condition.code + ") ? " + (ifTrue ? ifTrue->code : "") + " : " + (ifFalse ? ifFalse->code : "");
}

// An if statement's condition, its result with the statement's code, and its element.
struct IfStart {
    EvalResultsPtr condition;
    EvalResultsPtr result;
    CodeElement statement;
};

// Error 80 and nothing when the condition gives no result.
std::optional<IfStart> startIf(Compiler& compiler, const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr condition = compiler.evaluate(child(node, 0), scope->newChildScope("if-args"));
    if (!condition) {
        compiler.reportError(formatMessage(80));
        return std::nullopt;
    }
    EvalResultsPtr result = makeEvalResults();
    result->code = "if(" + condition->code + ")";
    // The element shows the text just built, for example "if(x)", so the result's code has to be
    // set first.
    CodeElement statement(CodeElement::cond, result->code, scope->name(), compiler.currentLine);
    return IfStart{std::move(condition), std::move(result), std::move(statement)};
}

}  // namespace

Asm labelOf(const AsmCommands& commands, const std::string& name, int32_t elementId) {
    Asm entry = commands.label(name);
    // The element id ties the end label in the code to the join element in the graph, where both
    // paths meet.
    entry.elementId = elementId;
    return entry;
}

std::shared_ptr<Node> addMarker(EvalResults& result, Asm marker) {
    // The node is fetched before the marker is moved into the list, because the moved-from marker
    // may no longer hold it. The caller keeps the node to attach children later.
    std::shared_ptr<Node> node = marker.node();
    result.addAsm(std::move(marker));
    return node;
}

AsmList Compiler::jump(const std::string& label) const {
    // Register 0 serves as the zero operand, as it does when ADDI loads a constant, so this branch
    // on zero is taken unconditionally.
    return asmCommands->BRZ(0, label, false);
}

AsmList Compiler::branchZero(int32_t reg, const std::string& label) const {
    return asmCommands->BRZ(reg, label, false);
}

AsmList Compiler::branchNonZero(int32_t reg, const std::string& label) const {
    return asmCommands->BRNZ(reg, label, false);
}

AsmList Compiler::branchGreaterZero(int32_t reg, const std::string& label) const {
    return asmCommands->BRGZ(reg, label, false);
}

AsmList Compiler::jumpIf(int32_t flag, const std::string& label) const {
    // The decision is made while compiling: a nonzero flag gives one jump, zero gives an empty
    // list and the code falls through.
    return flag != 0 ? jump(label) : AsmList{};
}

AsmList Compiler::jumpUnless(int32_t flag, const std::string& label) const {
    return flag != 0 ? AsmList{} : jump(label);
}

// A register is tested at run time and a constant now. Any other condition reports error 94 and
// adds no code, so control would fall through.
AsmList Compiler::branchIfTrue(const EvalResults& condition, const std::string& label) {
    if (condition.isSingle(VAR)) {
        return branchNonZero(condition.lastRegister(), label);
    }
    if (condition.isConstant()) {
        return jumpIf(toWord(condition.lastValue()), label);
    }
    reportError(formatMessage(94));
    return {};
}

// Mirror of the test for true: constant 0 gives a plain jump, constant 1 gives nothing, and a
// register gives a branch taken when it holds zero.
AsmList Compiler::branchIfFalse(const EvalResults& condition, const std::string& label) {
    if (condition.isSingle(VAR)) {
        return branchZero(condition.lastRegister(), label);
    }
    if (condition.isConstant()) {
        return jumpUnless(toWord(condition.lastValue()), label);
    }
    reportError(formatMessage(94));
    return {};
}

EvalResultsPtr Compiler::evaluateIf(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string end = scope->newLabel("end");
    const SyntaxNode* conditionNode = child(node, 0);
    std::optional<IfStart> start = startIf(*this, node, scope);
    if (!start) {
        return makeEvalResults();
    }
    // These names refer into the optional, which must outlive them. The pointers are const but not
    // the result they point to, so it can still be filled in.
    const auto& [condition, result, statement] = *start;
    // The statement's element already carries the condition's text, so the condition does not keep
    // an element of its own.
    structure.removeElement(condition->codeElementId);
    structure.closeLink(statement, false);
    structure.addElement(statement);
    const CodeElement joinElement(CodeElement::join, "", scope->name(), 0);
    const std::shared_ptr<Resources> bodyScope = scope->newChildScope("if");
    // Whether the link of the false path and the one out of the body are never taken.
    bool falseNever = false;
    bool bodyNever = false;
    if (condition->isSingle(VAR)) {
        // Only a run-time condition makes the body a branch scope; with a constant one the body is
        // compiled in a plain child scope.
        bodyScope->setBranchKind(Resources::Branch);
        structure.openLink(statement, "true", false);
        appendPart(*result, condition);
        // The body's flow runs only when the condition holds: a branch with that one alternative, so that
        // the prefetch does not take the body's nodes for the path that skips it.
        result->node = addMarker(*result, asmCommands->branchNode(scope));
        tagElement(*result, statement.id);
        // A condition register holding 0 jumps to the end label and skips the body; 5 falls
        // through into it. The condition's code must already stand in front, since it fills that
        // register.
        result->addAsmList(branchIfFalse(*condition, end));
        result->addAsm(asmCommands->label(scope->newLabel("if")));
        const EvalResultsPtr body = evaluate(child(node, 1), bodyScope);
        appendPart(*result, body);
        result->addAsm(labelOf(*asmCommands, end, joinElement.id));
        // The branch node gets its one entry even when the body gave no result; the entry is then
        // null. The return state is not copied, because the body may be skipped at run time.
        result->node->children.push_back(body ? body->node : nullptr);
    } else if (condition->isConstant() && toWord(condition->lastValue()) != 0) {
        structure.openLink(statement, "true", false);
        if (const EvalResultsPtr body = evaluate(child(node, 1), bodyScope)) {
            appendPart(*result, body);
            // With a constant true condition the body stands in for the whole statement: no branch
            // or label is added, and its value, node and return state pass through.
            result->setValue(body->lastValue());
            result->node = body->node;
            result->hasReturned = body->hasReturned;
        }
        falseNever = true;
    } else if (condition->isConstant()) {
        // With a constant false condition the body is not evaluated at all, so it yields neither
        // code nor messages; its link is only drawn as never taken.
        structure.openLink(statement, "true", true);
        bodyNever = true;
    } else {
        reportError(formatMessage(80), conditionNode ? conditionNode->line : -1);
    }
    structure.openLink(statement, "false", false);
    // Both paths end in the join element. Constant 1 marks the false link as never taken, constant
    // 0 marks the one of the body, and a register marks neither.
    structure.closeLink(joinElement, falseNever);
    structure.closeLink(joinElement, bodyNever);
    structure.addElement(joinElement);
    structure.openLink(joinElement, "", false);
    return result;
}

EvalResultsPtr Compiler::evaluateIfElse(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string ifLabel = scope->newLabel("if");
    const std::string elseLabel = scope->newLabel("else");
    const std::string end = scope->newLabel("end");
    const SyntaxNode* conditionNode = child(node, 0);
    std::optional<IfStart> start = startIf(*this, node, scope);
    if (!start) {
        return makeEvalResults();
    }
    const auto& [condition, result, statement] = *start;
    structure.closeLink(statement, false);
    structure.addElement(statement);
    const CodeElement joinElement(CodeElement::join, "", scope->name(), 0);
    if (condition->isSingle(VAR)) {
        structure.openLink(statement, "true", false);
        appendPart(*result, condition);
        result->node = addMarker(*result, asmCommands->branchNode(scope));
        result->addAsmList(branchIfFalse(*condition, elseLabel));
        tagElement(*result, statement.id);
        const EvalResultsPtr ifTrue = evaluate(child(node, 1), branchScope(scope, "if-true"));
        // The false link is opened between the two evaluations, so that elements recorded by the
        // second body follow it and not the true link.
        structure.openLink(statement, "false", false);
        const EvalResultsPtr ifFalse = evaluate(child(node, 2), branchScope(scope, "if-false"));
        // Both bodies are compiled by now and are only laid out here: branch, true body, jump to
        // the end, else label, false body, end label.
        result->addAsm(asmCommands->label(ifLabel));
        if (ifTrue) {
            appendPart(*result, ifTrue);
            result->node->children.push_back(ifTrue->node);
        }
        asmCommands->setLineNr(conditionNode->line);
        // Without this jump the true path would run on into the false body.
        result->addAsmList(jump(end));
        result->addAsm(asmCommands->label(elseLabel));
        if (ifFalse) {
            appendPart(*result, ifFalse);
            result->node->children.push_back(ifFalse->node);
        }
        result->addAsm(labelOf(*asmCommands, end, joinElement.id));
        if (ifTrue && ifFalse) {
            // The statement counts as returning only if both paths do, since either may run.
            result->hasReturned = ifTrue->hasReturned && ifFalse->hasReturned;
        }
        structure.closeLink(joinElement, false);
        structure.closeLink(joinElement, false);
    } else if (condition->isConstant()) {
        // The excluded body is compiled in a dead scope: its messages count, its compile-time writes do not.
        const bool takeTrue = toWord(condition->lastValue()) != 0;
        structure.openLink(statement, takeTrue ? "false" : "true", true);
        // The parent is marked dead before the child scope is made, and cleared again before the
        // taken body is compiled, whose writes must count.
        scope->setDead();
        const EvalResultsPtr excluded = evaluate(child(node, takeTrue ? 2 : 1), scope->newChildScope(takeTrue ? "if-false" : "if-true"));
        scope->clearDead();
        structure.openLink(statement, takeTrue ? "true" : "false", false);
        const EvalResultsPtr taken = evaluate(child(node, takeTrue ? 1 : 2), scope->newChildScope(takeTrue ? "if-true" : "if-false"));
        if (taken) {
            appendPart(*result, taken);
            result->setValue(taken->lastValue());
            result->node = taken->node;
        }
        if (tracksReturns()) {
            // Both bodies must return here too, although one is excluded: a taken body that
            // returns beside an excluded one that does not gives false.
            result->hasReturned = taken && excluded && taken->hasReturned && excluded->hasReturned;
        }
        structure.closeLink(joinElement, false);
        structure.closeLink(joinElement, true);
    } else {
        reportError(formatMessage(80), conditionNode ? conditionNode->line : -1);
    }
    structure.addElement(joinElement);
    structure.openLink(joinElement, "", false);
    return result;
}

EvalResultsPtr Compiler::evaluateConditional(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string elseLabel = scope->newLabel("else");
    const std::string end = scope->newLabel("end");
    const EvalResultsPtr condition = evaluate(child(node, 0), scope);
    EvalResultsPtr result = makeEvalResults();
    if (!condition) {
        reportError(formatMessage(22));
        return result;
    }
    structure.removeElement(condition->codeElementId);
    // Dead is set on the value's own child scope, so nothing has to be cleared afterwards. The
    // value's element is removed because the whole expression is recorded as one instruction at
    // the end.
    const auto evaluateValue = [&](std::size_t index, const char* suffix, bool dead) {
        const std::shared_ptr<Resources> valueScope = scope->newChildScope(suffix);
        if (dead) {
            valueScope->setDead();
        }
        EvalResultsPtr value = evaluate(child(node, index), valueScope);
        if (value) {
            structure.removeElement(value->codeElementId);
        }
        return value;
    };
    if (!condition->isSingle(VAR)) {
        const bool takeTrue = toWord(condition->lastValue()) != 0;
        // The value not selected is compiled for its messages only, in a dead scope.
        EvalResultsPtr ifTrue;
        EvalResultsPtr ifFalse;
        if (takeTrue) {
            ifFalse = evaluateValue(2, "else", true);
            ifTrue = evaluateValue(1, "if", false);
        } else {
            ifTrue = evaluateValue(1, "if", true);
            ifFalse = evaluateValue(2, "else", false);
        }
        if (const EvalResultsPtr& taken = takeTrue ? ifTrue : ifFalse) {
            if (taken->isSingle(VAR)) {
                appendPart(*result, taken);
                // The chosen register value is copied into a new register by adding 0, so the
                // result does not share the operand's register.
                const int32_t reg = Resources::newRegister();
                result->setValue(VAR, reg);
                result->addAsmList(asmCommands->ADDI(reg, taken->lastRegister(), 0.0));
            } else {
                // A value known at compile time needs no code: type, subtype and value are passed
                // on, with -1 in place of a register.
                result->setValue(EvalResultValue(taken->singleVarType(), taken->singleSubType(), taken->lastValue(), -1));
            }
            result->code = conditionalCode(*condition, ifTrue, ifFalse);
        }
    } else {
        appendPart(*result, condition);
        result->node = addMarker(*result, asmCommands->branchNode(scope));
        result->addAsmList(branchIfFalse(*condition, elseLabel));
        const EvalResultsPtr ifTrue = evaluateValue(1, "if", false);
        const EvalResultsPtr ifFalse = evaluateValue(2, "else", false);
        // Both paths write this one register, so code after the end label can read the result
        // whichever path ran. With values 3 and 7, a condition of 0 branches to the else label and
        // loads 7; a condition of 1 loads 3 and jumps over it.
        const int32_t reg = Resources::newRegister();
        result->setValue(VAR, reg);
        // Copies a value into the result's register; false for a value no register can hold.
        const auto load = [&](const EvalResultsPtr& value) {
            if (!value) {
                return true;
            }
            if (value->isSingle(VAR)) {
                appendPart(*result, value);
                result->addAsmList(asmCommands->ADDI(reg, value->lastRegister(), 0.0));
            } else if (value->isConstant()) {
                result->addAsmList(
                    asmCommands->ADDI(reg, 0, static_cast<double>(toWord(value->lastValue()))));
            } else {
                reportError(formatMessage(206, varTypeToString(value->singleVarType())));
                return false;
            }
            return true;
        };
        if (!load(ifTrue)) {
            // A fresh result drops the half-built code, and the expression is not recorded in the
            // graph.
            return makeEvalResults();
        }
        result->addAsmList(jump(end));
        result->addAsm(asmCommands->label(elseLabel));
        if (!load(ifFalse)) {
            return makeEvalResults();
        }
        result->addAsm(asmCommands->label(end));
        result->code = conditionalCode(*condition, ifTrue, ifFalse);
    }
    recordElement(*result, CodeElement::inst, scope->name(), currentLine);
    return result;
}

}  // namespace kelvor
