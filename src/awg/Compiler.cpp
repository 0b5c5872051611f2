/*
 * Drives one compile from source text to asm text. compile() parses the source, evaluates the tree
 * into a list of asm entries, frames that list with start and end code, sends it through
 * runBackEnd() and turns it into text. evaluate() is the dispatcher the node handlers hang on, and
 * it charges each nested evaluation to the budget. Most errors do not stop the run: they are
 * stored as messages and set a process-wide flag, which compile() checks after parsing and again
 * after the listing.
 */
#include "awg/Compiler.hpp"

#include "awg/AsmCommands.hpp"
#include "awg/AsmListing.hpp"
#include "awg/CustomFunctions.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/LargeStack.hpp"
#include "awg/Optimize.hpp"
#include "awg/ParseState.hpp"
#include "awg/Prefetch.hpp"
#include "awg/Resources.hpp"
#include "awg/SequencerParser.hpp"
#include "awg/SyntaxNode.hpp"
#include "awg/TimingAnalysis.hpp"
#include "awg/Wavetable.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <algorithm>

namespace kelvor {
namespace {

// The closing wait of every program, in cycles.
constexpr double closingWaitCycles = 225.00225002250022;

// Releases the syntax tree on every path out of the compile.
struct TreeOwner {
    SyntaxNode* root;
    ~TreeOwner() { release(); }
    // Clears the pointer as well, so that the early call in compile() and the later one from the
    // destructor do not free the same tree twice.
    void release() {
        freeSyntaxTree(root);
        root = nullptr;
    }
};

// The parser reports through the compiler while it compiles, and no longer.
struct ReporterBinding {
    explicit ReporterBinding(Compiler& compiler) {
        setParserMessageReporter(
            [&compiler](int32_t line, const std::string& text) { compiler.parserError(line, text); });
    }
    // The reporter holds a reference to the compiler, so it has to be gone before the compiler is;
    // the destructor also covers the paths that leave by exception.
    ~ReporterBinding() { setParserMessageReporter({}); }
    ReporterBinding(const ReporterBinding&) = delete;
    ReporterBinding& operator=(const ReporterBinding&) = delete;
};

// A newline ends a line rather than starting one: "a\n\nb\n" gives "a", "" and "b", with no empty
// line at the end, and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string CompilerMessage::toString() const {
    static const char* const labels[] = {"Compiler Error", "Warning", "Info"};
    // The kind is a plain integer, so it is checked before it indexes the labels; a value outside
    // them leaves the label empty and the message starts at the line or the colon.
    std::string label = kind >= error && kind <= info ? labels[kind] : "";
    label += line > 0 ? " (line: " + std::to_string(line) + "): " : ": ";
    return label + text;
}

Compiler::Compiler() = default;
Compiler::~Compiler() = default;

void Compiler::addMessage(int32_t kind, int32_t line, std::string text) {
    // Stripped before the lookup, so that a text with and without its final newline counts as one
    // message.
    if (text.ends_with("\n")) {
        text.pop_back();
    }
    // Unrolled loops and repeated calls report the same message many times: looked up in a set.
    if (!reportedMessages_.insert(std::to_string(line) + ":" + text).second) {
        // The key holds line and text but not the kind: the first message of a pair keeps its
        // kind, and a later one with the same line and text is dropped.
        return;
    }
    messages.push_back({kind, line, std::move(text)});
}

void Compiler::reportError(const std::string& text, int32_t line) {
    addMessage(CompilerMessage::error, line < 0 ? currentLine : line, text);
    // Set even when the message was a duplicate. Nothing is thrown here, so the caller goes on and
    // has to return a result that evaluation can continue with.
    setCompileErrorFlag();
}

void Compiler::reportWarning(const std::string& text) {
    // Callers pass on whatever warnings were gathered without looking, so an empty text means
    // there were none.
    if (!text.empty()) {
        addMessage(CompilerMessage::warning, currentLine, text);
    }
}

void Compiler::reportInfo(const std::string& text, int32_t line) {
    addMessage(CompilerMessage::info, line < 0 ? currentLine : line, text);
}

void Compiler::parserError(int32_t line, const std::string& text) {
    // The parser's line is taken as it is; unlike in reportError(), a negative one is not replaced
    // by the current line.
    addMessage(CompilerMessage::error, line, text);
    setCompileErrorFlag();
}

std::string Compiler::compile(const std::string& source) {
    resetCompileState();
    budget_.start(limits, clock);
    const ReporterBinding reporter(*this);
    TreeOwner tree{nullptr};
    try {
        tree.root = parseSequencer(source);
    } catch (const std::bad_alloc&) {
        // Sets the error flag, so running out of memory while parsing leaves through the same
        // check as a syntax error.
        parserError(lineNumber, formatMessage(223));
    }
    if (compileErrorFlag()) {
        resetCompileState();
        throw CompilerException("SYNTAX ERROR");
    }
    if (inBlockComment) {
        addMessage(CompilerMessage::warning, blockCommentLine, formatMessage(224, blockCommentLine));
    }
    // Without a tree the result is an empty text, with neither start nor end code.
    if (!tree.root) {
        return {};
    }
    sourceLines = splitLines(source);
    asmCommands = std::make_shared<AsmCommands>(wavetable);
    asmCommands->setSourceLines(sourceLines);
    asmCommands->setWarningCallback([this](const std::string& text) { reportWarning(text); });
    globalScope_ = std::make_shared<Resources>("global", nullptr);
    prefetch = std::make_shared<Prefetch>(wavetable, asmCommands, globalScope_);

    const CodeElement start(CodeElement::start, "", "global", 0);
    structure.addElement(start);
    // Each element closes the link its predecessor opened and opens its own; this first one is
    // closed by the next element recorded, or by the end element.
    structure.openLink(start, "", false);

    // The channel configuration, the start label and the flow root.
    lead_ = {Asm(0), Asm(0), Asm(0)};
    leadList_ = tree.root->kind == eLIST ? tree.root : nullptr;
    leadHandsOn_ = true;
    // Tells the splice below whether the evaluated list already begins with the three entries
    // reserved in lead_.
    const bool startSlots = leadList_ != nullptr;
    EvalResultsPtr program;
    try {
        runOnLargeStack(limits.evaluationStackBytes, [&] { program = evaluate(tree.root, globalScope_); });
    } catch (const ResourcesException& e) {
        reportError(e.what());
        throw CompilerException("INTERNAL ERROR");
    } catch (const boost::numeric::bad_numeric_cast&) {
        // Caught ahead of std::exception, from which this type and std::bad_alloc derive; the
        // general handler would report their what() instead of the compiler's own message.
        reportError(formatMessage(222));
        throw CompilerException("SYNTAX ERROR");
    } catch (const std::bad_alloc&) {
        reportError(formatMessage(223));
        throw CompilerException("SYNTAX ERROR");
    } catch (const std::exception& e) {
        reportError(e.what());
        throw CompilerException("SYNTAX ERROR");
    } catch (...) {
        reportError(formatMessage(217));
        throw CompilerException("SYNTAX ERROR");
    }
    tree.release();

    const CodeElement end(CodeElement::end, "", "global", 0);
    structure.closeLink(end, false);
    structure.addElement(end);

    // The entries built from here on belong to no source line.
    asmCommands->setLineNr(0);
    // The list opens with a removed entry: the slot the prefetch planner puts the channel configuration
    // in, so that no entry of a long list moves for it.
    AsmList startCode = {Asm(0), asmCommands->label(globalScope_->newLabel("start"))};
    // Without a main the start code has three entries: the removed one at 0, the start label at 1
    // and this load at 2. With a main it has only the first two.
    if (!globalScope_->hasMain()) {
        startCode.emplace_back(asmCommands->loadNode(globalScope_)).elementId = start.id;
    }
    if (program && startSlots) {
        asmList = program->asmList.take();
        // Overwrites the reserved entries in place, so nothing behind them moves. With a main only
        // two are overwritten and the third stays a removed entry.
        std::move(startCode.begin(), startCode.end(), asmList.begin());
    } else if (program) {
        program->asmList.prepend(std::move(startCode));
        asmList = program->asmList.take();
    } else {
        asmList = std::move(startCode);
    }
    // The labels are checked while the list is fresh in the cache, and only if the program has some: the
    // pass reads every entry of a list that may be larger than the cache.
    if (program && (userJumps_ || !userLabelLines_.empty())) {
        checkUserLabels();
    }
    if (!globalScope_->hasMain()) {
        // Index 2 is the load entry however the list was put together above; this has to come
        // before the back end, which may reorder or drop entries.
        prefetch->setRoot(program ? program->node : nullptr, asmList[2]);
    }
    try {
        // Evaluation can still create waveforms, as an assignment to a wave does, so the memory is
        // laid out only after it has finished.
        wavetable->layoutMemory();
    } catch (const WavetableException& e) {
        reportError(e.what());
        throw CompilerException("SYNTAX ERROR");
    }
    reportWarning(wavetable->getWarnings());
    asmList = concatAsmLists(std::move(asmList), asmCommands->WWVF());
    // The wait goes through the same built-in that a program's own call would use, and stands
    // between two WWVF entries, ahead of the final NOP and END.
    BuiltinArguments closingWait{EvalResultValue(Value(closingWaitCycles))};
    asmList = concatAsmLists(
        std::move(asmList),
        CustomFunctions(wavetable).call("wait", closingWait, globalScope_, asmCommands)->asmList.take());
    asmList = concatAsmLists(std::move(asmList), asmCommands->WWVF());
    asmList = concatAsmLists(std::move(asmList), asmCommands->NOP());
    Asm& finish = asmList.emplace_back(asmCommands->END().front());
    finish.elementId = end.id;

    asmList = runBackEnd(std::move(asmList));
    if (timingAnalysis && !compileErrorFlag()) {
        analyzeTiming();
    }

    AsmListing listing = listAsm(asmList);
    lineRecords_ = std::move(listing.lineRecords);
    // Nothing reads the list once its text is made. It goes now and from its end, where the listing read
    // last: a long list is larger than the cache, and freed later it would be read from memory again.
    while (!asmList.empty()) {
        asmList.pop_back();
    }
    AsmList().swap(asmList);
    // Errors from evaluation, the optimiser and the planner have only been collected so far, which
    // lets one run report several; here they make the compile fail and the text is discarded.
    if (compileErrorFlag()) {
        throw CompilerException("SYNTAX ERROR");
    }
    return std::move(listing.text);
}

void Compiler::analyzeTiming() {
    structure.collapseScope("-args");
    try {
        TimingAnalysis(asmList, structure).run(0, Delay{0, 0, Delay::exact, 0}, -1);
    } catch (const TimingAnalysisException& e) {
        // A failed estimate costs only a warning, since the analysis adds nothing to the program
        // itself.
        reportWarning(e.what());
    }
}

// Runs the planner between two optimiser passes and moves the list from step to step. A failed
// plan() is reported and the run goes on, a failed rewrite() ends the compile at once with its own
// text, and a failed last pass is reported against a source line.
AsmList Compiler::runBackEnd(AsmList generated) {
    Optimize optimize(optimizeFlags);
    optimize.setErrorCallback([this](const std::string& text, int32_t line) { reportError(text, line); });
    optimize.setInfoCallback([this](const std::string& text, int32_t line) { reportInfo(text, line); });
    AsmList list = optimize.optimizeBeforePrefetch(std::move(generated), prefetch.get());
    waveMemoryEnd = wavetable->getMemoryBase();
    try {
        prefetch->plan();
    } catch (const PrefetchException& e) {
        reportError(e.what());
    }
    try {
        list = prefetch->rewrite(std::move(list));
    } catch (const PrefetchException& e) {
        throw CompilerException(e.what());
    }
    try {
        // Moved, not copied: a failed allocation fails the compile, and nothing reads the list after it.
        list = optimize.optimizeAfterPrefetch(std::move(list));
    } catch (const OptimizeException& e) {
        // The statement the entry belongs to: for the body of a user function, the call that expanded it
        // (the entry's own line is in the function).
        const auto& elements = structure.elements();
        const auto element = std::find_if(elements.begin(), elements.end(),
                                          [&e](const CodeElement& candidate) { return candidate.id == e.elementId(); });
        // Falls back to the line in the exception when no element has the entry's id.
        currentLine = element != elements.end() ? element->lineNr : e.line();
        // The list may have been moved from by now; the error flag set here makes compile() throw
        // instead of returning its text.
        reportError(e.what(), currentLine);
    }
    return list;
}

std::vector<int32_t> Compiler::getLineNumbers(int32_t startAddress) const {
    std::vector<int32_t> records = lineRecords_;
    // Records are four numbers long with the address first, so only indices 0, 4, 8 and so on
    // change: with a start address of 100, addresses 0 and 1 become 100 and 101. The stored
    // records stay relative to 0, so the call can be repeated with another start.
    for (std::size_t address = 0; address < records.size(); address += 4) {
        records[address] += startAddress;
    }
    return records;
}

void Compiler::recordElement(EvalResults& result, int32_t type, const std::string& scopeName, int32_t line) {
    const CodeElement element(type, result.code, scopeName, line);
    tagElement(result, element.id);
    // The order matters: the link still open belongs to the previous element and must end here
    // before this element opens its own.
    structure.closeLink(element, false);
    structure.addElement(element);
    structure.openLink(element, "", false);
}

void Compiler::tagElement(EvalResults& result, int32_t elementId) const {
    if (inUserFunctionCall) {
        result.codeElementId = elementId;
    } else {
        result.setCodeElementId(elementId);
    }
}

EvalResultsPtr Compiler::evaluate(const SyntaxNode* node, const std::shared_ptr<Resources>& scope) {
    if (!node) {
        return nullptr;
    }
    // Taken after the null check, so absent nodes cost no depth, and given back on every return or
    // exception of the handlers below.
    const BudgetLevel level(budget_);
    EvalResultsPtr result = makeEvalResults();
    // Not restored on return: after evaluating a child, a handler that reports without a line gets
    // the child's line unless it sets its own again.
    currentLine = node->line;
    asmCommands->setLineNr(node->line);
    switch (node->kind) {
        case eCOMMAND:
            return evaluateCommand(*node, scope);
        case eFUNCTIONCALL:
            return evaluateFunctionCall(*node, scope);
        case eVARIABLE:
            return evaluateVariable(*node, scope);
        case eOPERATOR:
            return evaluateOperator(*node, scope);
        case eARRAY:
            return evaluateArray(*node, scope);
        case eLIST:
            return evaluateList(*node, scope);
        case eSIZEOF:
            reportError(formatMessage(175));
            return result;
        case eLABEL:
            return evaluateLabel(*node, scope);
        case eVALUE:
            return evaluateValue(*node, result);
        case eFUNCTION:
            return evaluateFunction(*node, scope);
        case eALLOCATE:
        case eVARIABLETYPE:
        default:
            // Kinds that produce nothing by themselves give an empty result; null is returned from
            // here only for a null node.
            return result;
    }
}

EvalResultsPtr Compiler::toBool(const EvalResultsPtr& x, const std::shared_ptr<Resources>& scope) {
    if (!x) {
        return makeEvalResults();
    }
    if (x->values.size() == 1 && x->values.front().subType == SUBTYPE_BOOL) {
        return x;
    }
    EvalResultsPtr result = makeEvalResults();
    // The operand's entries come first, because the test below reads the register they compute.
    result->asmList = x->asmList;
    const int32_t type = x->singleVarType();
    if (type == VAR) {
        const int32_t reg = Resources::newRegister();
        const std::string label = scope->newLabel("bool");
        // Starts from 0 and lets the branch skip the load of 1 when the operand is zero: an
        // operand of 5 falls through and gives 1, an operand of 0 jumps to the label and keeps 0.
        result->addAsmList(asmCommands->ADDI(reg, 0, 0.0));
        result->addAsmList(asmCommands->BRZ(x->lastRegister(), label, false));
        result->addAsmList(asmCommands->ADDI(reg, 0, 1.0));
        result->addAsm(asmCommands->label(label));
        result->setValue(VAR, SUBTYPE_BOOL, Value(), reg);
    } else if (type == CONST || type == CVAR) {
        // Decided at compile time, on the word made from the value rather than on the value
        // itself.
        result->setValue(type, Value(toWord(x->lastValue()) != 0 ? 1 : 0));
    } else if (type == STRING) {
        // Only the length counts, so the text "0" is true.
        result->setValue(Value(x->lastValue().toString().empty() ? 0 : 1));
    } else {
        reportError(formatMessage(8, varTypeToString(type)));
    }
    return result;
}

}  // namespace kelvor
