#pragma once

#include "awg/CodeGraph.hpp"
#include "awg/CompileLimits.hpp"
#include "awg/EvalResults.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvor {

class AsmCommands;
class Prefetch;
class Resources;
class Wavetable;
struct SyntaxNode;

struct CompilerMessage {
    enum Kind : int32_t { error = 0, warning = 1, info = 2 };

    int32_t kind;
    // 0 or less: the message belongs to no line.
    int32_t line;
    std::string text;

    // "Compiler Error (line: 3): text", "Warning: text".
    std::string toString() const;
};

// The code generator: parses a sequencer program, evaluates its tree into an asm list, frames it with
// the start and end code, runs the optimiser and the prefetch planner, and returns the asm text. One
// Compiler serves one compile; the caller holds compileMutex() for all of it.
class Compiler {
public:
    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    void setWavetable(std::shared_ptr<Wavetable> table) { wavetable = std::move(table); }
    // The asm text; throws CompilerException "SYNTAX ERROR", "INTERNAL ERROR" or a prefetch error's text.
    std::string compile(const std::string& source);
    std::vector<CompilerMessage> getMessages() const { return messages; }

    // Records of (address, instruction index, asm line, source line) per instruction of the last
    // compile's asm text.
    std::vector<int32_t> getLineNumbers(int32_t startAddress) const;
    std::vector<int32_t> getWrittenNodes() const { return writtenNodes; }
    std::string getTimingJson() { return structure.toJson(); }

    EvalResultsPtr evaluate(const SyntaxNode* node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr toBool(const EvalResultsPtr& x, const std::shared_ptr<Resources>& scope);

    void addMessage(int32_t kind, int32_t line, std::string text);
    // A negative line means the current line.
    void reportError(const std::string& text, int32_t line = -1);
    void reportWarning(const std::string& text);
    void reportInfo(const std::string& text, int32_t line = -1);
    void parserError(int32_t line, const std::string& text);

    int32_t optimizeFlags = -1;
    // Estimates the cycles between structure elements after a clean compile; nothing turns it on.
    bool timingAnalysis = false;
    int32_t currentLine = 0;
    // Passes an unrolled loop may take beyond its first.
    int32_t loopUnrollLimit = 1024;
    CompileLimits limits;
    Clock clock;
    // End labels of the user calls being expanded, innermost last.
    std::vector<std::string> returnLabels;
    bool inUserFunctionCall = false;
    // A function body other than main is compiled only to check it.
    bool inFunctionDefinition = false;
    uint32_t waveMemoryEnd = 0;
    std::vector<int32_t> writtenNodes;
    std::vector<CompilerMessage> messages;
    std::vector<std::string> sourceLines;
    AsmList asmList;
    std::shared_ptr<AsmCommands> asmCommands;
    std::shared_ptr<Wavetable> wavetable;
    std::shared_ptr<Prefetch> prefetch;
    CodeGraph structure;

private:
    // The line records of the asm text, addresses from 0: gathered while the text is made.
    std::vector<int32_t> lineRecords_;
    // The code that the statement list leadList_ puts in front of its first statement: the program's list
    // takes removed entries for the start code, and hands its declarations on to the list of statements
    // behind them, so that no entry of a long program moves for what stands in front of it.
    const SyntaxNode* leadList_ = nullptr;
    AsmList lead_;
    // Handed on once only: from the program's list to its statements.
    bool leadHandsOn_ = true;

    AsmList generate(const SyntaxNode* root, const std::shared_ptr<Resources>& global);
    AsmList runBackEnd(AsmList generated);
    void analyzeTiming();
    // Adds the element of a handler's result to the structure: closes the open link at it and opens one.
    void recordElement(EvalResults& result, int32_t type, const std::string& scopeName, int32_t line);
    // Gives the result the element and tags its entries with it. Inside a call being expanded only the
    // result takes it: the call tags its whole body with its own element, and tagging at every level of a
    // chain of calls walked the chain's code once per call.
    void tagElement(EvalResults& result, int32_t elementId) const;

    EvalResultsPtr evaluateValue(const SyntaxNode& node, EvalResultsPtr result);
    EvalResultsPtr evaluateVariable(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateArray(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateList(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateFunctionCall(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateCommand(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateUnary(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);

    // Control flow (CompilerBranches.cpp, CompilerSwitch.cpp, CompilerLoops.cpp).
    AsmList jump(const std::string& label) const;
    AsmList branchZero(int32_t reg, const std::string& label) const;
    AsmList branchNonZero(int32_t reg, const std::string& label) const;
    AsmList branchGreaterZero(int32_t reg, const std::string& label) const;
    AsmList jumpIf(int32_t flag, const std::string& label) const;
    AsmList jumpUnless(int32_t flag, const std::string& label) const;
    AsmList branchIfTrue(const EvalResults& condition, const std::string& label);
    AsmList branchIfFalse(const EvalResults& condition, const std::string& label);
    EvalResultsPtr evaluateIf(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateIfElse(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateConditional(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateSwitch(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateWhile(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateDoWhile(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateFor(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateRepeat(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    // Whether compile-time branches track returns: while a function body is compiled.
    bool tracksReturns() const { return inFunctionDefinition || inUserFunctionCall; }

    // User functions, return and goto (CompilerFunctions.cpp).
    EvalResultsPtr evaluateFunction(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateUserCall(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateReturn(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    EvalResultsPtr evaluateGoto(const SyntaxNode& node);
    EvalResultsPtr evaluateLabel(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    // Reports a label of the program that stands in the code twice, and a goto to none.
    void checkUserLabels();

    EvalResultsPtr evaluateOperator(const SyntaxNode& node, const std::shared_ptr<Resources>& scope);
    // The operation of `node` on its evaluated operands; only the outermost of a chain records its element.
    EvalResultsPtr combineOperands(const SyntaxNode& node, const EvalResultsPtr& left, const EvalResultsPtr& right,
                                   const std::shared_ptr<Resources>& scope, bool outermost);
    // The arithmetic, comparison and bitwise operations take their operands' entries over (moved, not
    // copied: an operator chain would copy its growing list at every level).
    EvalResultsPtr evaluateAdd(EvalResults& l, EvalResults& r);
    EvalResultsPtr evaluateSub(EvalResults& l, EvalResults& r);
    EvalResultsPtr evaluateMul(const EvalResults& l, const EvalResults& r);
    EvalResultsPtr evaluateDiv(const EvalResults& l, const EvalResults& r);
    EvalResultsPtr evaluateMod(const EvalResults& l, const EvalResults& r);
    EvalResultsPtr evaluateShift(const EvalResults& l, const EvalResults& r, const std::shared_ptr<Resources>& scope,
                                 bool right);
    EvalResultsPtr evaluateStep(const EvalResults& l, const EvalResults& r, const std::shared_ptr<Resources>& scope,
                                int32_t step);
    EvalResultsPtr multiplyVarByConst(const EvalResults& x, const EvalResults& c);
    // Appends the shifts and additions that compute n times `source`; returns the product's register.
    int32_t appendShiftAndAddProduct(EvalResults& result, int32_t source, uint32_t n);

    // Waveform arithmetic: the result of a waveform operand with a waveform or a constant, or null when
    // neither operand makes it a waveform operation.
    EvalResultsPtr evaluateWaveformSum(const EvalResults& l, const EvalResults& r, bool subtract);
    EvalResultsPtr evaluateWaveformProduct(const EvalResults& l, const EvalResults& r, bool divide);
    EvalResultsPtr addWaveforms(const EvalResults& a, const EvalResults& b);
    EvalResultsPtr constantWaveform(uint32_t length, double value);
    EvalResultsPtr scaleWaveform(const EvalResults& factor, const EvalResults& wave);
    // -w: the waveform scaled by -1.
    EvalResultsPtr negateWaveform(const EvalResults& wave);
    EvalResultsPtr callWaveformGenerator(const std::string& function, const std::vector<Value>& arguments);
    uint32_t waveformLength(const EvalResults& wave);
    // w[i] = value: the sample word is replaced at compile time, in a copy of a shared waveform.
    void writeSample(const EvalResults& sample, const EvalResults& value, const SyntaxNode& node,
                     const std::shared_ptr<Resources>& scope);

    EvalResultsPtr evaluateComparison(EvalResults& l, EvalResults& r,
                                      const std::shared_ptr<Resources>& scope, int32_t operatorCode);
    EvalResultsPtr evaluateBitwise(EvalResults& l, EvalResults& r,
                                   const std::shared_ptr<Resources>& scope, bool isOr);
    EvalResultsPtr evaluateLogical(const EvalResultsPtr& l, const EvalResultsPtr& r,
                                   const std::shared_ptr<Resources>& scope, bool isOr);
    EvalResultsPtr invertLogical(EvalResultsPtr x, const std::shared_ptr<Resources>& scope);

    EvalResultsPtr evaluateAssign(const EvalResults& l, const EvalResults& r, const SyntaxNode& node,
                                  const std::shared_ptr<Resources>& scope);

    std::shared_ptr<Resources> globalScope_;
    // "line:text" of every message in messages.
    std::unordered_set<std::string> reportedMessages_;
    CompileBudget budget_;
    // The user functions being expanded (or, for a definition, checked), innermost last.
    struct ExpandingCall {
        std::string function;  // name and signature
        std::string name;
        int32_t line;  // of the call, or of the definition
    };
    std::vector<ExpandingCall> expandingCalls_;
    // The functions (name and signature) whose recursive call has been reported.
    std::unordered_set<std::string> refusedRecursions_;
    bool isExpanding(const std::string& function) const;
    std::string describeCallChain() const;
    // The line of each label of the program.
    std::unordered_map<std::string, int32_t> userLabelLines_;
    // Whether a goto was compiled: without one and without labels, no entry names a program label.
    bool userJumps_ = false;
};

// "(CONST,VAR)" of a definition's parameter list, "()" without parameters.
std::vector<std::string> getParameterTypes(const SyntaxNode* parameters);
std::string getSignature(const SyntaxNode* parameters);
// The VarTypes of a call's argument values; empty without an argument list.
std::string getSignature(const EvalResultsPtr& arguments);
// Per argument position the name of a plain variable argument, else "".
std::vector<std::string> getArgumentNames(const SyntaxNode* arguments);

// The type of an operation on two operands; VarTypeException (message 111) for BOOL and INT32.
int32_t combineVarTypes(int32_t left, int32_t right);
// The sub-type of a result folded from two operands: a lone one survives; else 19 before 17 before 0.
int32_t mergeSubTypes(int32_t left, int32_t right);

}  // namespace kelvor
