/*
 * Compiles operator nodes into results that carry assembly entries, a typed value and source-like
 * code text. evaluateOperator walks a chain down its left operands, then combines it from the
 * bottom up; combineOperands checks the pair of operand types and hands it to the evaluator for
 * that operator. Constant operands are folded at compile time, while a register operand leads to
 * emitted instructions, with constants first reduced to what an immediate can express. Several
 * evaluators move the operands' entry lists into the result, so an operand's list is spent once it
 * has been combined. Operand code texts must stay intact until the evaluator returns, because a
 * step on a CVAR finds its variable by that text.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"
#include "awg/SyntaxNode.hpp"

#include <array>
#include <bit>
#include <cmath>

namespace kelvor {
namespace {

// Rows and columns of the operand-type table: NOTYPE VOID VAR STRING CONST CVAR WAVE BOOL INT32; any
// other code counts as BOOL.
int32_t typeIndex(int32_t type) {
    switch (type) {
        case NOTYPE:
            return 0;
        case VOID:
            return 1;
        case VAR:
            return 2;
        case STRING:
            return 3;
        case CONST:
            return 4;
        case CVAR:
            return 5;
        case WAVE:
            return 6;
        case INT32:
            return 8;
        // The default keeps the index within the nine rows and columns for every code, so
        // combineVarTypes needs no bounds check.
        default:
            return 7;
    }
}

// Marks a pair that has no combined type. combineVarTypes compares against it and throws, so a
// real type code must not share this value.
constexpr int32_t E = -1;
// Indexed by left type, then right type, and not symmetric: STRING with CONST gives STRING, but
// CONST with STRING gives WAVE. New rows and columns must follow the numbering in typeIndex.
constexpr std::array<std::array<int32_t, 9>, 9> combinedTypes{{
    {NOTYPE, VOID, VAR, STRING, CONST, CVAR, WAVE, E, E},
    {VOID, VOID, VAR, STRING, VAR, VAR, WAVE, E, E},
    {VAR, VOID, VAR, STRING, VAR, VAR, WAVE, E, E},
    {STRING, VOID, VAR, STRING, STRING, STRING, WAVE, E, E},
    {CONST, VOID, VAR, WAVE, CONST, CVAR, WAVE, E, E},
    {CVAR, VOID, VAR, WAVE, CVAR, CVAR, WAVE, E, E},
    {WAVE, VOID, VAR, WAVE, WAVE, WAVE, WAVE, E, E},
    {E, E, E, E, E, E, E, E, E},
    {E, E, E, E, E, E, E, E, E},
}};

// The operator code is the index, so the entries must stay in the order of the op constants. A
// code outside the table gives an empty format, from which operatorCode builds an empty text.
const char* operatorFormat(int32_t code) {
    static const std::array<const char*, 21> formats{"%s+%s",    "%s-%s",    "%s*%s",     "%s/%s",     "%s%%%s",
                                                      "%s>>%s",   "%s<<%s",   "%s > %s",   "%s < %s",   "%s <= %s",
                                                      "%s >= %s", "%s == %s", "%s != %s",  "%s++",      "%s--",
                                                      "%s&%s",    "%s|%s",    "",          "%s && %s",  "%s || %s",
                                                      "%s = %s"};
    return code >= 0 && code < static_cast<int32_t>(formats.size()) ? formats[static_cast<std::size_t>(code)] : "";
}

// The format's "%s" take the two codes in turn; the step operators' one "%s" takes both, joined. The
// left code is extended in place: a chain's code grows by its own length only.
std::string operatorCode(int32_t code, std::string left, const std::string& right) {
    std::string format = operatorFormat(code);
    if (code == opIncrement || code == opDecrement) {
        // Dropping the two characters of "%s" leaves the bare sign. One of the two codes is empty
        // when the operand stands on one side, so with "i" on either side the text is "i++".
        return std::move(left) + right + format.substr(2);
    }
    std::string text;
    int placeholder = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%s") == 0) {
            if (placeholder++ == 0) {
                // Where the format begins with the left operand, its buffer is taken over instead
                // of copied; this is what keeps long chains cheap.
                text = text.empty() ? std::move(left) : text + left;
            } else {
                text += right;
            }
            // Skips the second character of the pair just handled. Only the format is scanned, so
            // a percent sign inside an operand's code is never taken for a placeholder.
            ++i;
        } else if (format.compare(i, 2, "%%") == 0) {
            text += '%';
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

}  // namespace

// True from 2^31 up to but not including 2^32, and false for NaN, since both comparisons fail.
// evaluateComparison uses it to subtract 2^32 and get the signed number with the same bits:
// 4294967295 becomes -1.
bool hasNoNegativeImmediate(double c) {
    return c >= unsignedRangeStart && c < unsignedRangeEnd;
}

// The immediate that subtracts c when it is added, modulo 2^32: 5 gives -5, while 3000000000 gives
// 1294967296 in place of a negative number beyond the signed range. The caller reduces c with
// registerImmediate first.
double subtrahendImmediate(double c) {
    return hasNoNegativeImmediate(c) ? unsignedRangeEnd - c : -c;
}

// Needs a finite argument, because converting NaN to an integer is undefined; both callers sort
// out non-finite values beforehand. -3 gives 4294967293, the same bits as a signed -3.
uint32_t wholeNumberModulo32(double whole) {
    constexpr double modulus = unsignedRangeEnd;
    // fmod is exact for every double; the residue lies in (-2^32, 2^32).
    double residue = std::fmod(whole, modulus);
    // fmod keeps the sign of its first argument. A negative whole residue is at most -1, so adding
    // 2^32 gives at most 2^32 - 1 and the cast below fits.
    if (residue < 0) {
        residue += modulus;
    }
    return static_cast<uint32_t>(residue);
}

// Values from -2^31 up to below 2^32 pass unchanged, fractions included, and so do infinities and
// NaN. Others are rounded down and wrapped: 2^32 + 5 becomes 5, and -2147483649 becomes
// 2147483647.
double registerImmediate(double c) {
    if (!std::isfinite(c) || (c >= -unsignedRangeStart && c < unsignedRangeEnd)) {
        return c;
    }
    return wholeNumberModulo32(std::floor(c));
}

double operandAsDouble(const EvalResults& operand) {
    return operand.lastValue().toDouble();
}

std::string operandTypeName(const EvalResults& operand) {
    return varTypeToString(operand.singleVarType());
}

// A sub type of 0 is neutral and yields to the other side. Otherwise SUBTYPE_PARAMETER outranks
// SUBTYPE_BOOL, and two sub types that are neither give SUBTYPE_NONE, even when they are equal.
int32_t mergeSubTypes(int32_t left, int32_t right) {
    if (left == 0) {
        return right;
    }
    if (right == 0) {
        return left;
    }
    if (left == SUBTYPE_PARAMETER || right == SUBTYPE_PARAMETER) {
        return SUBTYPE_PARAMETER;
    }
    if (left == SUBTYPE_BOOL || right == SUBTYPE_BOOL) {
        return SUBTYPE_BOOL;
    }
    return SUBTYPE_NONE;
}

// Throws VarTypeException with message 111 for a refused pair; combineOperands catches it and
// reports the text as a compile error.
int32_t combineVarTypes(int32_t left, int32_t right) {
    const int32_t combined =
        combinedTypes[static_cast<std::size_t>(typeIndex(left))][static_cast<std::size_t>(typeIndex(right))];
    if (combined == E) {
        throw VarTypeException(formatMessage(111, varTypeToString(left), varTypeToString(right)));
    }
    return combined;
}

// For a+b+c the spine holds the whole sum and then a+b. The operand a is evaluated first, then b,
// the two are combined, and that result becomes the left operand for c.
EvalResultsPtr Compiler::evaluateOperator(const SyntaxNode& node, const std::shared_ptr<Resources>& scope) {
    if (node.kind != eOPERATOR) {
        reportError(formatMessage(113));
        return makeEvalResults();
    }
    // Chains such as a+b+c+... nest along their left operands as deep as they are long: the left spine is
    // walked in a loop, with the same order of evaluation, lines and structure elements as nested calls.
    std::vector<const SyntaxNode*> spine{&node};
    while (true) {
        const SyntaxNode& top = *spine.back();
        const SyntaxNode* left = top.children.empty() ? nullptr : top.children[0];
        // A typed assignment ends the walk even if its left child is an operator, because only the
        // bottom level's left side is compiled as a declaration further down.
        const bool declares = top.operatorCode == opAssign && top.varType != NOTYPE;
        if (declares || !left || left->kind != eOPERATOR) {
            break;
        }
        spine.push_back(left);
        currentLine = left->line;
        asmCommands->setLineNr(left->line);
    }
    // One suspension per level, each undone by one resume in the loop below, after that level's
    // right operand. In a+b+c the inner sum is therefore combined while one suspension is still
    // open, and the outermost one after all of this call's are undone. The two counts must stay
    // equal.
    for (std::size_t k = 0; k < spine.size(); ++k) {
        structure.suspend();
    }
    const SyntaxNode& bottom = *spine.back();
    const SyntaxNode* bottomLeft = bottom.children.empty() ? nullptr : bottom.children[0];
    // A declaration with an initial value compiles its left side as the declaration.
    SyntaxNode declaration;
    // The tree is const, so the type is put on a copy of the left node. The copy is declared
    // outside this block because bottomLeft still points to it when it is evaluated.
    if (bottom.operatorCode == opAssign && bottom.varType != NOTYPE && bottomLeft) {
        declaration = *bottomLeft;
        declaration.varType = bottom.varType;
        bottomLeft = &declaration;
    }
    // An absent operand becomes a result without values, which is how evaluateStep tells a prefix
    // step from a postfix one. A null from evaluate itself is different: combineOperands answers
    // it with an empty result.
    EvalResultsPtr left = bottomLeft ? evaluate(bottomLeft, scope) : makeEvalResults();
    for (auto level = spine.rbegin(); level != spine.rend(); ++level) {
        const SyntaxNode& operation = **level;
        const SyntaxNode* rightNode = operation.children.size() > 1 ? operation.children[1] : nullptr;
        const EvalResultsPtr right = rightNode ? evaluate(rightNode, scope) : makeEvalResults();
        structure.resume();
        left = combineOperands(operation, left, right, scope, &operation == &node);
    }
    return left;
}

// Combines one level of a chain. The operands are passed as changeable objects because evaluators
// may take their entry lists; after the switch, only their code texts are read.
EvalResultsPtr Compiler::combineOperands(const SyntaxNode& node, const EvalResultsPtr& left,
                                         const EvalResultsPtr& right, const std::shared_ptr<Resources>& scope,
                                         bool outermost) {
    EvalResultsPtr result = makeEvalResults();
    if (!left || !right) {
        return result;
    }
    try {
        // A provisional type that also serves as the check of the pair. It survives only in the
        // cases that assign no new result; the evaluators set their own type.
        result->setValue(combineVarTypes(left->singleVarType(), right->singleVarType()));
    } catch (const VarTypeException& e) {
        reportError(e.what());
        return result;
    }
    const int32_t code = node.operatorCode;
    switch (code) {
        case opAdd:
            result = evaluateAdd(*left, *right);
            break;
        case opSubtract:
            result = evaluateSub(*left, *right);
            break;
        case opMultiply:
            result = evaluateMul(*left, *right);
            break;
        case opDivide:
            result = evaluateDiv(*left, *right);
            break;
        case opModulo:
            result = evaluateMod(*left, *right);
            break;
        case opShiftRight:
        case opShiftLeft:
            result = evaluateShift(*left, *right, scope, code == opShiftRight);
            break;
        case opGreater:
        case opLess:
        case opEqual:
            result = evaluateComparison(*left, *right, scope, code);
            break;
        case opLessEqual:
            // a <= b is compiled as not (a > b), and the two cases below work the same way. For 3
            // <= 3 the comparison gives 0 and invertLogical turns it into 1.
            result = invertLogical(evaluateComparison(*left, *right, scope, opGreater), scope);
            break;
        case opGreaterEqual:
            result = invertLogical(evaluateComparison(*left, *right, scope, opLess), scope);
            break;
        case opNotEqual:
            result = invertLogical(evaluateComparison(*left, *right, scope, opEqual), scope);
            break;
        case opIncrement:
            result = evaluateStep(*left, *right, scope, 1);
            break;
        case opDecrement:
            result = evaluateStep(*left, *right, scope, -1);
            break;
        case opBitAnd:
        case opBitOr:
            result = evaluateBitwise(*left, *right, scope, code == opBitOr);
            break;
        case opLogicalAnd:
        case opLogicalOr:
            result = evaluateLogical(left, right, scope, code == opLogicalOr);
            break;
        case opAssign:
            result = evaluateAssign(*left, *right, node, scope);
            break;
        case opBitXor:
            reportError(formatMessage(214));
            break;
        case opNone:
            reportError(formatMessage(93));
            break;
        default:
            break;
    }
    // The range test relies on the operator codes lying in one run from opAdd to opAssign. The
    // text is built after the switch because it moves the left code away, which evaluateStep still
    // needs as the variable's name.
    if (code >= opAdd && code <= opAssign && code != opBitXor) {
        result->code = operatorCode(code, std::move(left->code), right->code);
    }
    if (outermost) {
        recordElement(*result, CodeElement::inst, scope->name(), node.line);
    } else {
        // Inside a chain the graph is suspended and the outermost operation tags every entry: the element
        // only takes its number.
        result->codeElementId = CodeElement(CodeElement::inst, {}, scope->name(), node.line).id;
    }
    return result;
}

// Sums scalars according to their types and tries waveforms last. A register sum goes into a new
// register, so the registers of the operands keep their values.
EvalResultsPtr Compiler::evaluateAdd(EvalResults& l, EvalResults& r) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t subType = mergeSubTypes(l.singleSubType(), r.singleSubType());
    if (l.isSingle(VAR) && r.isConstant()) {
        // The operand's entries must come before the instruction that reads its register. Moving
        // the list leaves the operand's value and code readable.
        result->addAsmList(std::move(l.asmList));
        const int32_t d = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(d, l.lastRegister(), registerImmediate(operandAsDouble(r))));
        result->setValue(VAR, d);
    } else if (l.isConstant() && r.isSingle(VAR)) {
        result->addAsmList(std::move(r.asmList));
        const int32_t d = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(d, r.lastRegister(), registerImmediate(operandAsDouble(l))));
        result->setValue(VAR, d);
    } else if (l.isSingle(VAR) && r.isSingle(VAR)) {
        result->addAsmList(std::move(l.asmList));
        result->addAsmList(std::move(r.asmList));
        const int32_t d = Resources::newRegister();
        // ADDR adds into its first register, so the left value is copied there first. Adding
        // straight into the left register would change the variable it may belong to.
        result->addAsmList(asmCommands->ADDI(d, l.lastRegister(), 0.0));
        result->addAsmList(asmCommands->ADDR(d, r.lastRegister()));
        result->setValue(VAR, d);
    } else if (l.isSingle(CONST) && r.isSingle(CONST)) {
        result->setValue(CONST, subType, Value(operandAsDouble(l) + operandAsDouble(r)));
    } else if (l.isConstant() && r.isConstant()) {
        // Reached when at least one side is not CONST, so the sum is a CVAR. The distinction
        // matters later: a loop whose condition is a single CVAR is unrolled by the compiler
        // instead of becoming a run-time loop.
        result->setValue(CVAR, subType, Value(operandAsDouble(l) + operandAsDouble(r)));
    } else if (l.isSingle(STRING) && r.isSingle(STRING)) {
        result->setValue(STRING, subType, Value(l.lastValue().toString() + r.lastValue().toString()));
    } else if (EvalResultsPtr wave = evaluateWaveformSum(l, r, false)) {
        return wave;
    } else {
        reportError(formatMessage(87, operandTypeName(l), operandTypeName(r)));
    }
    return result;
}

EvalResultsPtr Compiler::evaluateSub(EvalResults& l, EvalResults& r) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t subType = mergeSubTypes(l.singleSubType(), r.singleSubType());
    if (l.isSingle(VAR) && r.isConstant()) {
        result->addAsmList(std::move(l.asmList));
        const int32_t d = Resources::newRegister();
        // The constant is wrapped before it is negated: 2^32 + 5 first becomes 5 and then -5.
        // Negating first would leave the range that subtrahendImmediate handles.
        result->addAsmList(asmCommands->ADDI(d, l.lastRegister(),
                                             subtrahendImmediate(registerImmediate(operandAsDouble(r)))));
        result->setValue(VAR, d);
    } else if (l.isConstant() && r.isSingle(VAR)) {
        result->addAsmList(std::move(r.asmList));
        const int32_t d = Resources::newRegister();
        // With the constant on the left, one add-immediate is not enough: the constant is loaded
        // into d through register 0 and the variable is then subtracted from it.
        result->addAsmList(asmCommands->ADDI(d, 0, registerImmediate(operandAsDouble(l))));
        result->addAsmList(asmCommands->SUBR(d, r.lastRegister()));
        result->setValue(VAR, d);
    } else if (l.isSingle(VAR) && r.isSingle(VAR)) {
        result->addAsmList(std::move(l.asmList));
        result->addAsmList(std::move(r.asmList));
        const int32_t d = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(d, l.lastRegister(), 0.0));
        result->addAsmList(asmCommands->SUBR(d, r.lastRegister()));
        result->setValue(VAR, d);
    } else if (l.isSingle(CONST) && r.isSingle(CONST)) {
        result->setValue(CONST, subType, Value(operandAsDouble(l) - operandAsDouble(r)));
    } else if (l.isConstant() && r.isConstant()) {
        result->setValue(CVAR, subType, Value(operandAsDouble(l) - operandAsDouble(r)));
    } else if (EvalResultsPtr wave = evaluateWaveformSum(l, r, true)) {
        return wave;
    } else {
        reportError(formatMessage(88, operandTypeName(l), operandTypeName(r)));
    }
    return result;
}

// Multiplication commutes, so a register operand goes first into multiplyVarByConst whichever side
// it stood on. Two registers have no case of their own and end in error 106 unless
// evaluateWaveformProduct takes them.
EvalResultsPtr Compiler::evaluateMul(const EvalResults& l, const EvalResults& r) {
    const int32_t subType = mergeSubTypes(l.singleSubType(), r.singleSubType());
    if (l.isSingle(VAR) && r.isConstant()) {
        return multiplyVarByConst(l, r);
    }
    if (l.isConstant() && r.isSingle(VAR)) {
        return multiplyVarByConst(r, l);
    }
    EvalResultsPtr result = makeEvalResults();
    if (l.isSingle(CONST) && r.isSingle(CONST)) {
        result->setValue(CONST, subType, Value(operandAsDouble(l) * operandAsDouble(r)));
    } else if (l.isConstant() && r.isConstant()) {
        result->setValue(CVAR, subType, Value(operandAsDouble(l) * operandAsDouble(r)));
    } else if (EvalResultsPtr wave = evaluateWaveformProduct(l, r, false)) {
        return wave;
    } else {
        reportError(formatMessage(106, operandTypeName(l), operandTypeName(r)));
    }
    return result;
}

EvalResultsPtr Compiler::multiplyVarByConst(const EvalResults& x, const EvalResults& c) {
    EvalResultsPtr result = makeEvalResults();
    const double factor = operandAsDouble(c);
    // Fractions, infinities and NaN are refused here, which also keeps them away from the integer
    // conversion in wholeNumberModulo32.
    if (!std::isfinite(factor) || factor != std::floor(factor)) {
        reportError(formatMessage(103));
        return result;
    }
    // With a parameter on either side no product is emitted: the result is a copy of x with its
    // entries and register. The factor must still be whole, as that test comes first.
    if (x.singleSubType() == SUBTYPE_PARAMETER || c.singleSubType() == SUBTYPE_PARAMETER) {
        return std::make_shared<EvalResults>(x);
    }
    // Registers compute modulo 2^32, so every whole factor, negative or beyond 32 bits, is its residue; a
    // residue with many set bits is cheaper as the negated product of its two's complement.
    const uint32_t residue = wholeNumberModulo32(factor);
    // The added 1 stands for the extra subtraction from zero. For a factor of -3 the residue has
    // 31 set bits and its complement, 3, has two, so the code computes 3x and negates it; a factor
    // of 7 has three set bits and is used directly.
    const bool negated = std::popcount(0u - residue) + 1 < std::popcount(residue);
    const uint32_t n = negated ? 0u - residue : residue;
    result->addAsmList(x.asmList);
    // Also reached for a non-zero multiple of 2^32, whose residue is 0. The entries of x stay in
    // front of the loaded zero.
    if (n == 0) {
        const int32_t zero = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(zero, 0, 0.0));
        result->setValue(VAR, zero);
        return result;
    }
    const int32_t product = appendShiftAndAddProduct(*result, x.lastRegister(), n);
    if (negated) {
        const int32_t d = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(d, 0, 0.0));
        result->addAsmList(asmCommands->SUBR(d, product));
        result->setValue(VAR, d);
    } else {
        result->setValue(VAR, product);
    }
    return result;
}

// Emits source * n modulo 2^32 and returns the register that holds it; the caller has already
// handled n = 0. Register h carries the source doubled again and again, and the accumulator sums
// the doublings whose bit is set in n. For n = 6 the accumulator starts as 2x and gains 4x.
int32_t Compiler::appendShiftAndAddProduct(EvalResults& result, int32_t source, uint32_t n) {
    int32_t h = Resources::newRegister();
    // A copy, so that the product never shares the source's own register.
    if (n == 1) {
        result.addAsmList(asmCommands->ADDI(h, source, 0.0));
        return h;
    }
    // When the low two bits of n are 10, the accumulator stays the same register as h, which
    // receives 2x below and so is the right starting sum. An odd n starts from x itself, and low
    // bits 00 start from zero.
    int32_t accumulator = h;
    if (n & 1u) {
        accumulator = Resources::newRegister();
        result.addAsmList(asmCommands->ADDI(accumulator, source, 0.0));
    } else if (!(n & 2u)) {
        accumulator = Resources::newRegister();
        result.addAsmList(asmCommands->ADDI(accumulator, 0, 0.0));
    }
    result.addAsmList(asmCommands->SSL(h, source));
    // Only low bits 11 need this add: the accumulator holds x and gains 2x. For 10 it already is
    // h.
    if ((n & 3u) == 3u) {
        result.addAsmList(asmCommands->ADDR(accumulator, h));
    }
    // ceil(log2 n), exact for every 32-bit n.
    const int32_t count = std::has_single_bit(n) ? std::countr_zero(n) : std::bit_width(n);
    // Pass i produces x * 2^(i + 2). For n = 8 the count is 3, so two passes run and the second
    // one adds 8x.
    for (int32_t i = 0; i < count - 1; ++i) {
        const int32_t g = Resources::newRegister();
        // The doubling must be taken before the add below, since in the first pass the accumulator
        // may be h itself and adding first would spoil the value to be doubled.
        result.addAsmList(asmCommands->SSL(g, h));
        // For n above 2^31 the last pass has i = 30, and shifting a 32-bit value by 32 is
        // undefined in C++; the first test prevents it.
        if (i + 2 < 32 && (n & (1u << (i + 2)))) {
            result.addAsmList(asmCommands->ADDR(accumulator, g));
        }
        h = g;
    }
    return accumulator;
}

// Divides constants as doubles, so 7 / 2 gives 3.5. A register on either side is refused with
// error 183, and a waveform may be divided but not be the divisor of a constant.
EvalResultsPtr Compiler::evaluateDiv(const EvalResults& l, const EvalResults& r) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t subType = mergeSubTypes(l.singleSubType(), r.singleSubType());
    if (l.isSingle(VAR) || r.isSingle(VAR)) {
        reportError(formatMessage(183));
    } else if (l.isConstant() && r.isConstant()) {
        if (operandAsDouble(r) == 0) {
            reportError(formatMessage(32));
        } else {
            const int32_t type = l.isSingle(CONST) && r.isSingle(CONST) ? CONST : CVAR;
            result->setValue(type, subType, Value(operandAsDouble(l) / operandAsDouble(r)));
        }
    } else if (l.isConstant() && r.isSingle(WAVE)) {
        reportError(formatMessage(33));
    } else if (EvalResultsPtr wave = evaluateWaveformProduct(l, r, true)) {
        return wave;
    } else {
        reportError(formatMessage(107, operandTypeName(l), operandTypeName(r)));
    }
    return result;
}

EvalResultsPtr Compiler::evaluateMod(const EvalResults& l, const EvalResults& r) {
    EvalResultsPtr result = makeEvalResults();
    if (!l.isConstant() || !r.isConstant()) {
        reportError(formatMessage(108, operandTypeName(l), operandTypeName(r)));
        return result;
    }
    // A zero divisor is refused as for division, not turned into a value that is no number.
    if (operandAsDouble(r) == 0) {
        reportError(formatMessage(32));
        return result;
    }
    // The remainder takes the sign of the dividend and may be a fraction: -7 % 3 gives -1, and 5.5
    // % 2 gives 1.5.
    const double remainder = std::fmod(operandAsDouble(l), operandAsDouble(r));
    if (l.isSingle(CONST) && r.isSingle(CONST)) {
        result->setValue(CONST, SUBTYPE_NONE, Value(remainder));
    } else {
        result->setValue(CVAR, mergeSubTypes(l.singleSubType(), r.singleSubType()), Value(remainder));
    }
    return result;
}

// Handles three situations: two constants are folded, a constant count becomes a row of one-bit
// shifts, and a register count becomes a loop at run time. In all of them a negative count
// reverses the direction and the amount is taken modulo 32.
EvalResultsPtr Compiler::evaluateShift(const EvalResults& l, const EvalResults& r,
                                       const std::shared_ptr<Resources>& scope, bool right) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t subType = mergeSubTypes(l.singleSubType(), r.singleSubType());
    if (l.isConstant() && r.isConstant()) {
        const int32_t value = asmCommands->toInt(operandAsDouble(l));
        const int32_t count = asmCommands->toInt(operandAsDouble(r));
        // Widened before abs because the negation of the smallest 32-bit integer does not fit in
        // 32 bits. A count of 33 shifts by 1, and -2 shifts by 2 the other way.
        const int32_t bits = static_cast<int32_t>(std::abs(static_cast<int64_t>(count)) % 32);
        const bool shiftRight = count >= 0 ? right : !right;
        // The right shift keeps the sign, so -8 >> 1 is -4. The left shift goes through unsigned
        // so that bits leaving at the top are simply dropped.
        const int32_t shifted = shiftRight ? value >> bits
                                           : static_cast<int32_t>(static_cast<uint32_t>(value) << bits);
        const int32_t type = l.isSingle(CONST) && r.isSingle(CONST) ? CONST : CVAR;
        result->setValue(type, subType, Value(shifted));
        return result;
    }
    if (!l.isSingle(VAR) && !r.isSingle(VAR)) {
        reportError(formatMessage(176, operandTypeName(l), operandTypeName(r)));
        return result;
    }
    result->addAsmList(l.asmList);
    result->addAsmList(r.asmList);
    const int32_t d = Resources::newRegister();
    // Set ahead of the remaining type checks, so their error returns still hand back a VAR with
    // register d.
    result->setValue(VAR, subType, Value(), d);
    if (!l.isSingle(VAR) && !l.isConstant()) {
        reportError(formatMessage(176, operandTypeName(l), operandTypeName(r)));
        return result;
    }
    int32_t value = l.lastRegister();
    // Here the left side is a constant and the count is in a register; the run-time loop needs the
    // value in a register too.
    if (!l.isSingle(VAR)) {
        value = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(value, 0, l.lastValue()));
    }
    const auto shift = [&](bool towardsRight, int32_t dest, int32_t src) {
        result->addAsmList(towardsRight ? asmCommands->SSR(dest, src) : asmCommands->SSL(dest, src));
    };
    if (l.isSingle(VAR) && r.isConstant()) {
        const int32_t count = asmCommands->toInt(operandAsDouble(r));
        const int32_t bits = static_cast<int32_t>(std::abs(static_cast<int64_t>(count)) % 32);
        const bool shiftRight = count >= 0 ? right : !right;
        // No shift is emitted for a multiple of 32, so d has to receive the value by a plain copy.
        if (bits == 0) {
            result->addAsmList(asmCommands->ADDI(d, value, 0.0));
        }
        for (int32_t i = 0; i < bits; ++i) {
            // The first shift reads the source and later ones work on d alone. For x << 3, d
            // becomes 2x, then 4x, then 8x, and the register of x is unchanged.
            shift(shiftRight, d, i == 0 ? value : d);
        }
        return result;
    }
    if (!r.isSingle(VAR)) {
        reportError(formatMessage(176, operandTypeName(l), operandTypeName(r)));
        return result;
    }
    // Run-time count: a positive count shifts in the operator's direction, a negative one against it, by
    // |count| mod 32 bits. Each loop tests its masked count before the first shift, so a multiple of 32
    // shifts nothing.
    const int32_t count = r.lastRegister();
    // Must precede the branches: a count of zero, or one whose masked value is zero, jumps to the
    // end and finds the result already in d.
    result->addAsmList(asmCommands->ADDI(d, value, 0.0));
    const std::string positiveLabel = scope->newLabel("shift");
    const std::string endLabel = scope->newLabel("end");
    result->addAsmList(asmCommands->BRGZ(count, positiveLabel, false));
    result->addAsmList(asmCommands->BRZ(count, endLabel, false));
    const int32_t j = Resources::newRegister();
    // Reached by negative counts only. For -33 the negation gives 33 and the mask 1, so one bit is
    // shifted. The smallest integer negates to itself, and the mask turns it into 0.
    result->addAsmList(asmCommands->ADDI(j, 0, 0.0));
    result->addAsmList(asmCommands->SUBR(j, count));
    result->addAsmList(asmCommands->ANDI(j, j, 31.0));
    result->addAsmList(asmCommands->BRZ(j, endLabel, false));
    const std::string negativeLoop = scope->newLabel("iloop");
    result->addAsm(asmCommands->label(negativeLoop));
    shift(!right, d, d);
    result->addAsmList(asmCommands->ADDI(j, j, -1.0));
    result->addAsmList(asmCommands->BRGZ(j, negativeLoop, false));
    // Register 0 serves as zero, so this branch is an unconditional jump. Without it a negative
    // count would run on into the positive part: -1 masked with 31 is 31, and the value would be
    // shifted again.
    result->addAsmList(asmCommands->BRZ(0, endLabel, false));
    result->addAsm(asmCommands->label(positiveLabel));
    result->addAsmList(asmCommands->ANDI(j, count, 31.0));
    result->addAsmList(asmCommands->BRZ(j, endLabel, false));
    const std::string positiveLoop = scope->newLabel("loop");
    result->addAsm(asmCommands->label(positiveLoop));
    shift(right, d, d);
    result->addAsmList(asmCommands->ADDI(j, j, -1.0));
    result->addAsmList(asmCommands->BRGZ(j, positiveLoop, false));
    result->addAsm(asmCommands->label(endLabel));
    return result;
}

// Changes the variable itself and yields its old value for a postfix step or its new value for a
// prefix one.
EvalResultsPtr Compiler::evaluateStep(const EvalResults& l, const EvalResults& r,
                                      const std::shared_ptr<Resources>& scope, int32_t step) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t message = step > 0 ? 86 : 85;
    const bool postfix = !l.values.empty();
    const EvalResults& operand = postfix ? l : r;
    // An operand without exactly one value gives an empty result, and no error is reported here.
    if (operand.values.size() != 1) {
        return result;
    }
    if (operand.isSingle(VAR)) {
        result->addAsmList(operand.asmList);
        const int32_t reg = operand.lastRegister();
        if (postfix) {
            const int32_t d = Resources::newRegister();
            // The old value is saved before the variable changes: for i = 5, i++ leaves 5 in d and
            // 6 in the variable's register. The prefix form below returns the variable's own
            // register without a copy.
            result->addAsmList(asmCommands->ADDI(d, reg, 0.0));
            result->addAsmList(asmCommands->ADDI(reg, reg, static_cast<double>(step)));
            result->setValue(VAR, d);
        } else {
            result->addAsmList(asmCommands->ADDI(reg, reg, static_cast<double>(step)));
            result->setValue(VAR, reg);
        }
    } else if (operand.isSingle(CVAR)) {
        const double before = operandAsDouble(operand);
        // A CVAR is stepped at compile time and emits no instructions. The new value is written
        // back under the operand's code as the name; if that throws a ResourcesException, it is
        // reported with the same message as an operand of the wrong type.
        result->setValue(CVAR, Value(postfix ? before : before + step));
        try {
            scope->writeCVar(operand.code, before + step, SUBTYPE_NONE);
        } catch (const ResourcesException&) {
            reportError(formatMessage(message, operandTypeName(operand), operand.code));
        }
    } else {
        reportError(formatMessage(message, operandTypeName(operand), operand.code));
    }
    return result;
}

}  // namespace kelvor
