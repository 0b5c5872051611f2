#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"

#include <climits>
#include <cmath>

namespace kelvor {
namespace {

// The passes of a loop over a CVAR, each compiled anew; the structure records only the first.
class Unroller {
public:
    // expectedPasses: the count when it is known before the first pass (repeat), else 0.
    Unroller(Compiler& compiler, EvalResults& loop, int32_t expectedPasses = 0)
        : compiler_(compiler), loop_(loop), expectedPasses_(expectedPasses) {}
    ~Unroller() {
        if (suspended_) {
            compiler_.structure.resume();
        }
    }
    Unroller(const Unroller&) = delete;
    Unroller& operator=(const Unroller&) = delete;

    // Takes a pass compiled already (the first of do/while); true when it returned.
    bool addPass(EvalResultsPtr pass) {
        ++passes_;
        if (pass && pass->node && last_ && last_->node) {
            if (!head_) {
                head_ = last_->node;
            }
            linkBehind(*lastNodeOfChain(last_->node.get()), pass->node);
        }
        last_ = std::move(pass);
        if (!last_) {
            return false;
        }
        if (passes_ == 1 && expectedPasses_ > 1) {
            // Passes alike in size: one allocation instead of a list that grows and moves again and again.
            loop_.asmList.reserve(loop_.asmList.size() +
                                  last_->asmList.size() * static_cast<std::size_t>(expectedPasses_) +
                                  asmFrameHeadroom);
        }
        // The pass's entries move: only its value, nodes and return are read later.
        loop_.addAsmList(std::move(last_->asmList));
        last_->asmList.clear();
        if (last_->hasReturned) {
            loop_.setValue(last_->lastValue());
            return true;
        }
        return false;
    }

    bool runPass(const SyntaxNode* body, const std::shared_ptr<Resources>& loopScope) {
        return addPass(compiler_.evaluate(body, loopScope->newChildScope("unroll")));
    }

    // After the limit check: the structure keeps the first pass only.
    void suspendOnce() {
        if (!suspended_) {
            compiler_.structure.suspend();
            suspended_ = true;
        }
    }

    // False, with error 91, once more passes were compiled than the limit allows.
    bool withinLimit() {
        if (passes_ - 1 > compiler_.loopUnrollLimit) {
            compiler_.reportError(formatMessage(91));
            return false;
        }
        return true;
    }

    // The normal end: the loop's result carries the passes' flow nodes and return.
    void finish() {
        if (suspended_) {
            compiler_.structure.resume();
            suspended_ = false;
        }
        loop_.hasReturned = last_ && last_->hasReturned;
        loop_.node = head_ ? head_ : (last_ ? last_->node : nullptr);
    }

private:
    Compiler& compiler_;
    EvalResults& loop_;
    EvalResultsPtr last_;
    std::shared_ptr<Node> head_;
    int32_t expectedPasses_;
    int32_t passes_ = 0;
    bool suspended_ = false;
};

bool isNonZero(const EvalResults& condition) {
    return condition.lastValue().toDouble() != 0.0;
}

// Chains the flow nodes of the given parts, the first non-empty one the head.
std::shared_ptr<Node> chainNodes(std::initializer_list<const EvalResults*> parts) {
    std::shared_ptr<Node> head;
    for (const EvalResults* part : parts) {
        if (!part || !part->node) {
            continue;
        }
        if (head) {
            linkBehind(*lastNodeOfChain(head.get()), part->node);
        } else {
            head = part->node;
        }
    }
    return head;
}

// The loop's last link returns to its element; the exit is left open for what follows.
void closeLoop(CodeGraph& structure, const CodeElement& loop, const char* exitLabel) {
    structure.closeLink(loop, false);
    structure.openLink(loop, exitLabel, false);
}

}  // namespace

EvalResultsPtr Compiler::evaluateWhile(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string whileLabel = scope->newLabel("while");
    const std::string loopLabel = scope->newLabel("loop");
    const std::string end = scope->newLabel("end");
    EvalResultsPtr result = makeEvalResults();
    Asm start = asmCommands->label(whileLabel);
    const int32_t startId = start.id;
    result->addAsm(std::move(start));
    const std::shared_ptr<Resources> loopScope = scope->newChildScope("while");
    const SyntaxNode* conditionNode = child(node, 0);
    EvalResultsPtr condition = evaluate(conditionNode, loopScope);
    if (!condition) {
        reportError(formatMessage(204));
        return result;
    }
    result->addAsmList(condition->asmList);
    result->code = "while(" + condition->code + ")";
    const CodeElement loop(CodeElement::cond, result->code, scope->name(), currentLine);
    structure.addElement(loop);
    structure.closeLink(loop, false);
    structure.openLink(loop, "true", false);
    if (!condition->isSingle(CVAR)) {
        result->addAsmList(branchIfFalse(*condition, end));
        tagElement(*result, loop.id);
        const std::shared_ptr<Node> marker = addMarker(*result, asmCommands->loopNode(scope));
        marker->startAsmId = startId;
        result->node = marker;
        result->addAsm(asmCommands->label(loopLabel));
        loopScope->setBranchKind(Resources::Loop);
        const EvalResultsPtr body = evaluate(child(node, 1), loopScope);
        if (body) {
            result->addAsmList(body->asmList);
            result->hasReturned = body->hasReturned;
            marker->body = body->node;
        }
        result->addAsmList(jump(whileLabel));
        result->addAsm(asmCommands->label(end));
    } else {
        Unroller unroller(*this, *result);
        while (isNonZero(*condition)) {
            if (unroller.runPass(child(node, 1), loopScope)) {
                break;
            }
            condition = evaluate(conditionNode, loopScope);
            if (!condition) {
                reportError(formatMessage(204), conditionNode->line);
                return result;
            }
            if (!unroller.withinLimit()) {
                return result;
            }
            unroller.suspendOnce();
        }
        unroller.finish();
    }
    closeLoop(structure, loop, "false");
    return result;
}

EvalResultsPtr Compiler::evaluateDoWhile(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string doLabel = scope->newLabel("do");
    const std::string whileLabel = scope->newLabel("while");
    const std::string end = scope->newLabel("end");
    EvalResultsPtr result = makeEvalResults();
    Asm start = asmCommands->label(doLabel);
    const int32_t startId = start.id;
    result->addAsm(std::move(start));
    const CodeElement doElement(CodeElement::inst, "do", scope->name(), currentLine);
    structure.closeLink(doElement, false);
    structure.addElement(doElement);
    structure.openLink(doElement, "", false);
    const std::shared_ptr<Resources> loopScope = scope->newChildScope("dowhile");
    const SyntaxNode* conditionNode = child(node, 1);
    // The condition is looked at before the body without lasting effect.
    loopScope->setDead();
    EvalResultsPtr condition = evaluate(conditionNode, loopScope);
    if (!condition) {
        loopScope->clearDead();
        reportError(formatMessage(34));
        return result;
    }
    const bool runTime = !condition->isSingle(CVAR);
    if (runTime) {
        loopScope->setBranchKind(Resources::Loop);
    }
    loopScope->clearDead();
    const EvalResultsPtr body = evaluate(child(node, 0), loopScope);
    // Where the condition's code stands in the result, to tag it with the loop's element.
    std::size_t conditionBegin = 0;
    std::size_t conditionEnd = 0;
    if (runTime) {
        // The marker heads the body, as in every loop: what goes in front of it runs on every pass.
        Asm head = asmCommands->loopNode(scope);
        head.elementId = doElement.id;
        const std::shared_ptr<Node> marker = addMarker(*result, std::move(head));
        marker->startAsmId = startId;
        result->node = marker;
        if (body) {
            result->addAsmList(body->asmList);
        }
        result->addAsm(asmCommands->label(whileLabel));
        conditionBegin = conditionEnd = result->asmList.size();
        result->addAsmList(condition->asmList);
        conditionEnd = result->asmList.size();
        result->addAsmList(branchIfTrue(*condition, doLabel));
        result->addAsm(asmCommands->label(end));
        if (body) {
            result->hasReturned = body->hasReturned;
            marker->body = body->node;
        }
    } else {
        // The first pass is the body compiled above; then once more for every non-zero condition.
        Unroller unroller(*this, *result);
        bool returned = unroller.addPass(body);
        result->addAsm(asmCommands->label(whileLabel));
        while (!returned) {
            condition = evaluate(conditionNode, loopScope);
            if (!condition) {
                reportError(formatMessage(34));
                return result;
            }
            if (!unroller.withinLimit()) {
                return result;
            }
            unroller.suspendOnce();
            if (!isNonZero(*condition)) {
                break;
            }
            returned = unroller.runPass(child(node, 0), loopScope);
        }
        unroller.finish();
    }
    result->code = "while(" + condition->code + ")";
    structure.removeElement(condition->codeElementId);
    const CodeElement loop(CodeElement::cond, result->code, scope->name(), currentLine);
    for (std::size_t index = conditionBegin; index < conditionEnd; ++index) {
        result->asmList[index].elementId = loop.id;
    }
    result->codeElementId = loop.id;
    structure.closeLink(loop, false);
    structure.addElement(loop);
    structure.openLink(loop, "true", false);
    structure.closeLink(doElement, false);
    structure.openLink(loop, "false", false);
    return result;
}

EvalResultsPtr Compiler::evaluateFor(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string bodyLabel = scope->newLabel("body");
    const std::string end = scope->newLabel("end");
    const std::string forLabel = scope->newLabel("for");
    const std::shared_ptr<Resources> loopScope = scope->newChildScope("for");
    EvalResultsPtr result = makeEvalResults();
    // An absent part stands as an empty result; the parts' elements are taken out of the structure.
    const auto evaluatePart = [&](std::size_t index) {
        EvalResultsPtr part = evaluate(child(node, index), loopScope);
        if (!part) {
            return makeEvalResults();
        }
        structure.removeElement(part->codeElementId);
        return part;
    };
    const EvalResultsPtr init = evaluatePart(0);
    result->addAsmList(init->asmList);
    // After the init, which runs once: the loop starts here.
    Asm start = asmCommands->label(forLabel);
    const int32_t startId = start.id;
    result->addAsm(std::move(start));
    EvalResultsPtr condition = evaluatePart(1);
    const EvalResultsPtr step = evaluatePart(2);
    tagElement(*step, -1);
    result->code = "for(" + init->code + "; " + condition->code + "; " + step->code + ")";
    const CodeElement loop(CodeElement::cond, result->code, scope->name(), currentLine);
    structure.closeLink(loop, false);
    structure.addElement(loop);
    structure.openLink(loop, "true", false);
    tagElement(*result, loop.id);
    if (!condition->isSingle(CVAR)) {
        result->addAsmList(condition->asmList);
        result->addAsmList(branchIfFalse(*condition, end));
        result->addAsm(asmCommands->label(bodyLabel));
        loopScope->setBranchKind(Resources::Loop);
        const std::shared_ptr<Node> marker = addMarker(*result, asmCommands->loopNode(scope));
        marker->startAsmId = startId;
        result->node = marker;
        const EvalResultsPtr body = evaluate(child(node, 3), loopScope);
        if (body) {
            result->addAsmList(body->asmList);
            result->hasReturned = body->hasReturned;
        }
        result->addAsmList(step->asmList);
        result->addAsmList(jump(forLabel));
        result->addAsm(asmCommands->label(end));
        // The init runs once, ahead of the loop; the rest in the order of a pass.
        marker->body = chainNodes({condition.get(), body.get(), step.get()});
        result->node = chainNodes({init.get(), result.get()});
    } else {
        result->asmList.clear();
        evaluate(child(node, 0), loopScope);
        Unroller unroller(*this, *result);
        while (isNonZero(*condition)) {
            if (unroller.runPass(child(node, 3), loopScope)) {
                break;
            }
            evaluate(child(node, 2), loopScope);
            if (!unroller.withinLimit()) {
                return result;
            }
            condition = evaluate(child(node, 1), loopScope);
            if (!condition) {
                return result;
            }
            unroller.suspendOnce();
        }
        unroller.finish();
    }
    closeLoop(structure, loop, "false");
    return result;
}

EvalResultsPtr Compiler::evaluateRepeat(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string loopLabel = scope->newLabel("loop");
    const std::string end = scope->newLabel("end");
    const std::shared_ptr<Resources> loopScope = scope->newChildScope("repeat");
    EvalResultsPtr result = makeEvalResults();
    const EvalResultsPtr count = evaluate(child(node, 0), loopScope);
    if (!count) {
        reportError(formatMessage(159));
        return result;
    }
    result->addAsmList(count->asmList);
    if (count->isConstant()) {
        // Read as a double: a count beyond the int range is no negative count. The sequencer's counter
        // is a signed register; an unrolled count compiles every pass.
        const double requested = std::floor(count->lastValue().toDouble());
        const int32_t most = count->isSingle(CVAR) ? limits.unrolledRepeatPasses : INT32_MAX;
        if (requested < 0) {
            reportError(formatMessage(158));
            return result;
        }
        if (!(requested <= most)) {
            reportError(formatMessage(225, boost::str(boost::format("%.0f") % requested), most));
            return result;
        }
    }
    result->code = "repeat(" + count->code + ")";
    structure.removeElement(count->codeElementId);
    const CodeElement loop(CodeElement::cond, result->code, scope->name(), currentLine);
    structure.closeLink(loop, false);
    structure.addElement(loop);
    structure.openLink(loop, "do", false);
    const int32_t counter = Resources::newRegister();
    // The counter's load starts the loop: in front of it is ahead of the test that skips a count of 0.
    const std::size_t counterLoad = result->asmList.size();
    if (count->isSingle(CONST)) {
        result->addAsmList(asmCommands->ADDI(counter, 0, static_cast<double>(count->lastValue().toInt())));
    } else if (count->isSingle(VAR)) {
        result->addAsmList(asmCommands->ADDI(counter, count->lastRegister(), 0.0));
    } else if (!count->isSingle(CVAR)) {
        // Nothing would load the counter the loop tests.
        reportError(formatMessage(159));
        return result;
    }
    if (!count->isSingle(CVAR)) {
        result->addAsmList(branchZero(counter, end));
        result->addAsm(asmCommands->label(loopLabel));
        const std::shared_ptr<Node> marker = addMarker(*result, asmCommands->loopNode(scope));
        marker->startAsmId = result->asmList[counterLoad].id;
        result->node = marker;
        tagElement(*result, loop.id);
        loopScope->setBranchKind(Resources::Loop);
        const EvalResultsPtr body = evaluate(child(node, 1), loopScope);
        if (body) {
            result->addAsmList(body->asmList);
            result->hasReturned = body->hasReturned;
            marker->body = body->node;
        }
        result->addAsmList(asmCommands->ADDI(counter, counter, -1.0));
        result->addAsmList(branchGreaterZero(counter, loopLabel));
        result->addAsm(asmCommands->label(end));
    } else {
        // The count is read once and not held to the unroll limit.
        const int32_t passes = count->lastValue().toInt();
        Unroller unroller(*this, *result, passes);
        for (int32_t remaining = passes; remaining > 0; --remaining) {
            if (unroller.runPass(child(node, 1), loopScope)) {
                break;
            }
            unroller.suspendOnce();
        }
        unroller.finish();
    }
    closeLoop(structure, loop, "done");
    return result;
}

}  // namespace kelvor
