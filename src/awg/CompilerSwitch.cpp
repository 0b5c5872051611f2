/*
 * Compiles a switch statement: a single run-time selector becomes a chain of tests and branches, a
 * constant one is decided while compiling. Both paths first group the flat statement list into
 * cases with the same two lambdas, which also report bad labels and duplicates. The run-time path
 * then emits the selector, the tests and the bodies in that order, while the constant path
 * compiles everything dead, picks an entry and compiles it again live. The lambdas read caseScope
 * by reference, so it has to be set before each pass.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"

#include <iterator>
#include <unordered_set>
#include <utility>

namespace kelvor {
namespace {

// At most the entries a run-time switch adds for one case: its test and branch (in the dispatch), label,
// trigger wait and closing jump (around its body).
constexpr std::size_t testEntriesOfACase = 3;
constexpr std::size_t entriesAroundACase = 10;

// One case or default with the statements that follow it up to the next one.
struct CaseEntry {
    // Carries the case's constant next to its code; a default carries no value, which is how later
    // steps tell them apart.
    EvalResultsPtr result;
    // The case node comes first, then its trailing statements, so that the constant path can
    // compile the same sequence a second time.
    std::vector<const SyntaxNode*> nodes;
};

bool isCase(const SyntaxNode& node) {
    return node.kind == eCOMMAND && node.command == eCASE;
}

// Whether an entry is a default: no single value of a type.
bool isDefault(const EvalResults& entry) {
    return entry.singleVarType() == NOTYPE;
}

// Appends a statement that follows a case to that case.
void appendToCase(EvalResults& entry, const EvalResultsPtr& statement) {
    if (!statement) {
        return;
    }
    entry.addAsmList(std::move(statement->asmList));
    if (statement->node) {
        // An entry without flow nodes has no tail to link behind, so the statement's chain becomes
        // its start.
        if (Node* tail = lastNodeOfChain(entry.node.get())) {
            linkBehind(*tail, statement->node);
        } else {
            entry.node = statement->node;
        }
    }
    entry.hasReturned = entry.hasReturned && statement->hasReturned;
}

}  // namespace

EvalResultsPtr Compiler::evaluateSwitch(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    const std::string end = scope->newLabel("end");
    const std::string defaultLabel = scope->newLabel("default");
    const std::shared_ptr<Resources> switchScope = scope->newChildScope("switch");
    const EvalResultsPtr value = evaluate(child(node, 0), switchScope);
    EvalResultsPtr result = makeEvalResults();
    if (!value) {
        // Nothing has been added to the structure yet, so this return leaves no element or link
        // behind.
        reportError(formatMessage(178));
        return result;
    }
    const bool runTime = value->isSingle(VAR);
    if (runTime) {
        switchScope->setBranchKind(Resources::Branch);
    }
    result->code = "switch(" + value->code + ")";
    const CodeElement switchElement(CodeElement::cond, result->code, scope->name(), currentLine);
    structure.addElement(switchElement);
    structure.closeLink(switchElement, false);
    const CodeElement endElement(CodeElement::join, "", "global", 0);
    const SyntaxNode* caseList = child(node, 1);
    // The scope the case statements compile in.
    std::shared_ptr<Resources> caseScope = switchScope;

    const auto evaluateCase = [&](const SyntaxNode& caseNode) {
        // The link is opened before the body is compiled, with an empty text; the text is filled
        // in below, once the label has been evaluated.
        const int32_t entryLink = structure.openLink(switchElement, "", false);
        const EvalResultsPtr statement = evaluate(child(caseNode, 1), caseScope);
        EvalResultsPtr entry = makeEvalResults();
        if (const SyntaxNode* labelNode = child(caseNode, 0)) {
            const EvalResultsPtr label = evaluate(labelNode, caseScope);
            if (!label || !label->isConstant()) {
                // Both callers catch this and report it. While collecting, the case is then not
                // recorded and the loop goes on with the next statement.
                throw CompilerException(formatMessage(17));
            }
            structure.removeElement(label->codeElementId);
            entry->setValue(label->lastValue());
            structure.setLinkLabel(entryLink, "case " + label->lastValue().toString());
        } else {
            structure.setLinkLabel(entryLink, "default");
        }
        if (statement) {
            // The statement's own value is not taken over: a default has to stay without one to be
            // recognised.
            entry->addAsmList(std::move(statement->asmList));
            entry->node = statement->node;
            entry->hasReturned = statement->hasReturned;
        }
        return entry;
    };
    const std::vector<const SyntaxNode*> statements = listItems(caseList);
    const auto collectCases = [&]() {
        std::vector<CaseEntry> found;
        // Values and the default met so far, for the duplicate checks.
        std::unordered_set<int32_t> values;
        bool defaultFound = false;
        for (std::size_t index = 0; index < statements.size(); ++index) {
            const SyntaxNode& statement = *statements[index];
            if (!isCase(statement)) {
                // Statements ahead of the first case have no entry to join, so collecting stops
                // with an empty list.
                if (found.empty()) {
                    reportError(formatMessage(20));
                    return found;
                }
                appendToCase(*found.back().result, evaluate(&statement, caseScope));
                found.back().nodes.push_back(&statement);
                continue;
            }
            try {
                // Each case after the first closes what the one before it left open; the caller
                // does the same for the last one once collecting is done.
                if (index > 0) {
                    structure.closeLink(endElement, false);
                }
                EvalResultsPtr entry = evaluateCase(statement);
                // insert yields false for a value already present, so for cases 1, 2, 1 the third
                // is reported. The exchange runs for defaults alone and returns the old flag, so
                // the first passes and a second is reported. Duplicates are still recorded, which
                // gives the statements behind them an entry to join.
                if (entry->isConstant() && !values.insert(toWord(entry->lastValue())).second) {
                    reportError(formatMessage(18, toWord(entry->lastValue())));
                } else if (isDefault(*entry) && std::exchange(defaultFound, true)) {
                    reportError(formatMessage(19));
                }
                found.push_back({std::move(entry), {&statement}});
            } catch (const CompilerException& e) {
                reportError(e.what());
            }
        }
        return found;
    };

    if (runTime) {
        if (!caseList) {
            reportWarning(formatMessage(179));
            return result;
        }
        std::vector<CaseEntry> cases = collectCases();
        structure.closeLink(endElement, false);
        result->addAsmList(value->asmList);
        tagElement(*result, switchElement.id);
        const std::shared_ptr<Node> branches = addMarker(*result, asmCommands->branchNode(scope));
        result->node = branches;
        // The case bodies hold room for the whole switch, which joins in their buffer: a large switch is
        // as long as the program, and each list that grows by doubling moves it again.
        std::size_t caseEntries = result->asmList.size() + asmFrameHeadroom;
        // Two bodies of 5 and 8 entries ask for 5 + 8 + 2 * 10 = 33 on top of the selector's
        // entries and the headroom.
        for (const CaseEntry& entry : cases) {
            caseEntries += entry.result->asmList.size() + entriesAroundACase;
        }
        // Tests, case bodies and the default's body are gathered apart in one pass, so a default
        // written between two cases still comes after all tests and all case bodies.
        AsmList dispatch;
        dispatch.reserve(testEntriesOfACase * cases.size() + asmFrameHeadroom);
        AsmList bodies;
        bodies.reserve(caseEntries);
        AsmList defaults;
        const int32_t count = Resources::newRegister();
        // The count covers each collected entry, the default included: three entries give 4 * 3 =
        // 12.
        dispatch = concatAsmLists(std::move(dispatch), asmCommands->ADDI(count, 0, 4.0 * static_cast<double>(cases.size())));
        dispatch = concatAsmLists(std::move(dispatch), asmCommands->SUSER(count, userRegister[WAIT_COUNT_REG]));
        const double waitTrigger = scope->readConst("AWG_WAIT_TRIGGER").value.toInt();
        const int32_t selector = value->lastRegister();
        // Each case body waits for the trigger first; the case's entries move over.
        const auto caseBody = [&](AsmList& list, EvalResults& entry) {
            const int32_t waitRegister = Resources::newRegister();
            appendEntries(list, asmCommands->ADDI(waitRegister, 0, waitTrigger));
            appendEntries(list, asmCommands->WTRIG(waitRegister, waitRegister));
            appendEntries(list, entry.asmList.take());
            // Closing every body with this jump, even an empty one, keeps control from running
            // into the next body, so cases do not fall through.
            appendEntries(list, jump(end));
            branches->children.push_back(entry.node);
        };
        result->hasReturned = true;
        // Stays false when there is no default, because a selector that matches no case then
        // passes straight to the end.
        bool defaultReturned = false;
        for (CaseEntry& entry : cases) {
            EvalResults& caseResult = *entry.result;
            if (caseResult.isConstant()) {
                const int32_t difference = Resources::newRegister();
                const std::string caseLabel = scope->newLabel("case");
                // The test subtracts the case value and branches on zero: for case 3 the immediate
                // is -3, and a selector of 3 leaves 0. Negating after the conversion to double
                // keeps the smallest 32-bit value from overflowing.
                dispatch =
                    concatAsmLists(std::move(dispatch),
                                   asmCommands->ADDI(difference, selector,
                                                     -static_cast<double>(toWord(caseResult.lastValue()))));
                dispatch = concatAsmLists(std::move(dispatch), asmCommands->BRZ(difference, caseLabel, false));
                bodies.push_back(asmCommands->label(caseLabel));
                caseBody(bodies, caseResult);
                result->hasReturned = result->hasReturned && caseResult.hasReturned;
            } else if (caseResult.values.size() != 1 || isDefault(caseResult)) {
                // A default adds no test; it is reached when none of the branches is taken.
                caseBody(defaults, caseResult);
                defaultReturned = caseResult.hasReturned;
            } else {
                reportError(formatMessage(17));
            }
        }
        dispatch = concatAsmLists(std::move(dispatch), asmCommands->NOP());
        dispatch = concatAsmLists(std::move(dispatch), jump(defaultLabel));
        // Placed even without a default, since the jump above needs its target; control then runs
        // on to the end label.
        bodies.push_back(asmCommands->label(defaultLabel));
        appendEntries(bodies, std::move(defaults));
        bodies.push_back(asmCommands->label(end));
        result->addAsmList(std::move(dispatch));
        // The selector's code and the tests move in front of the bodies, into the list that has
        // the room reserved. The final order is selector, tests, case bodies, default, end.
        AsmList front = result->asmList.take();
        bodies.insert(bodies.begin(), std::make_move_iterator(front.begin()),
                      std::make_move_iterator(front.end()));
        result->asmList = std::move(bodies);
        result->hasReturned = result->hasReturned && defaultReturned;
    } else if (value->isConstant()) {
        if (!caseList) {
            reportWarning(formatMessage(179));
            return result;
        }
        // Every entry is compiled dead first, in a scope of its own; only the chosen one is compiled again,
        // live, so that the compile-time writes and the declarations of the others do not persist. Cases
        // are chosen by integer value, as the duplicate check and the run-time dispatch compare them.
        caseScope = scope->newChildScope("switch");
        caseScope->setDead();
        std::vector<CaseEntry> cases = collectCases();
        structure.closeLink(endElement, false);
        // From here on the lambda compiles into the live scope.
        caseScope = switchScope;
        const int32_t selector = toWord(value->lastValue());
        // The list's size stands for "none". With case 1, default, case 2 and a selector of 2,
        // fallback is 1 and chosen is 2; with a selector of 5, chosen stays 3 and then takes the
        // fallback, 1.
        std::size_t chosen = cases.size();
        std::size_t fallback = cases.size();
        for (std::size_t index = 0; index < cases.size(); ++index) {
            if (!cases[index].result->isConstant()) {
                fallback = index;
            } else if (toWord(cases[index].result->lastValue()) == selector) {
                chosen = index;
            }
        }
        if (chosen == cases.size()) {
            chosen = fallback;
        }
        if (chosen < cases.size()) {
            // The dead pass has already recorded the structure of the cases; recording the chosen
            // one again would duplicate its elements.
            structure.suspend();
            CaseEntry& entry = cases[chosen];
            try {
                entry.result = evaluateCase(*entry.nodes.front());
                // Starts at 1 because evaluateCase has compiled the case node and its first
                // statement.
                for (std::size_t index = 1; index < entry.nodes.size(); ++index) {
                    appendToCase(*entry.result, evaluate(entry.nodes[index], caseScope));
                }
            } catch (const CompilerException& e) {
                // Catching the error here lets resume below still run; the entry keeps whatever
                // result it had when the error came.
                reportError(e.what());
            }
            structure.resume();
        }
        const bool tracking = tracksReturns();
        // With tracking, the flag survives only if the matching case and the default have both
        // returned, so a missing default clears it. Without tracking it starts false and is set
        // below if the chosen entry returned.
        result->hasReturned = tracking;
        bool defaultReturned = false;
        for (const CaseEntry& entry : cases) {
            if (entry.result->isConstant()) {
                if (toWord(entry.result->lastValue()) == selector) {
                    result->hasReturned = result->hasReturned && entry.result->hasReturned;
                }
            } else {
                defaultReturned = entry.result->hasReturned;
            }
        }
        if (chosen < cases.size()) {
            const EvalResults& entry = *cases[chosen].result;
            result->addAsmList(entry.asmList);
            if (entry.hasReturned) {
                // The value is read from switchScope because the live pass compiled the chosen
                // entry there.
                result->setValue(switchScope->getReturnValue());
                if (!tracking) {
                    result->hasReturned = true;
                    // Leaves before the join element is added at the end of the function.
                    return result;
                }
            } else {
                result->node = entry.node;
            }
        }
        if (tracking) {
            result->hasReturned = result->hasReturned && defaultReturned;
        }
    } else {
        // A selector that is neither a single run-time value nor a constant is reported, and the
        // join is still added below.
        reportError(formatMessage(178));
    }
    structure.openLink(endElement, "", false);
    structure.addElement(endElement);
    return result;
}

}  // namespace kelvor
