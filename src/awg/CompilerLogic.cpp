#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"
#include "awg/SyntaxNode.hpp"

#include <cmath>
#include <limits>

namespace kelvor {
namespace {

bool isLogical(const EvalResults& operand) {
    return operand.values.size() == 1 && operand.values.front().subType == SUBTYPE_BOOL;
}

// t > 0 exactly where a > b, for every two 32-bit values: a - b overflows where they lie 2^31 or more
// apart, the difference of their halves never does, and where the halves are equal the low bits decide.
// t = ((a >> 1) - (b >> 1)) | (a & ~b & 1).
AsmList greaterScratch(const AsmCommands& commands, int32_t t, int32_t a, int32_t b) {
    const int32_t u = Resources::newRegister();
    AsmList entries = commands.SSR(t, a);
    for (AsmList part : {commands.SSR(u, b), commands.SUBR(t, u), commands.XNORI(u, b, 0.0),
                         commands.ANDR(u, a), commands.ANDI(u, u, 1.0), commands.ORR(t, u)}) {
        entries = concatAsmLists(std::move(entries), std::move(part));
    }
    return entries;
}

// t > 0 exactly where x > n, for a whole n: x itself for n = 0 (x - 0 cannot overflow, the one difference
// that the shorter form takes safely), else the halves as for two registers with n's half and low bit
// known; a constant t where no register value, or every one, lies above n.
AsmList greaterThanConstantScratch(const AsmCommands& commands, int32_t t, int32_t x, double n) {
    constexpr double lowest = -unsignedRangeStart;
    constexpr double highest = unsignedRangeStart - 1;
    if (n < lowest || n >= highest) {
        return commands.ADDI(t, 0, n < lowest ? 1.0 : 0.0);
    }
    if (n == 0) {
        return commands.ADDI(t, x, 0.0);
    }
    const double half = std::floor(n / 2);
    AsmList entries = concatAsmLists(commands.SSR(t, x), commands.ADDI(t, t, -half));
    if (n == 2 * half) {
        const int32_t u = Resources::newRegister();
        entries = concatAsmLists(std::move(entries), commands.ANDI(u, x, 1.0));
        entries = concatAsmLists(std::move(entries), commands.ORR(t, u));
    }
    return entries;
}

}  // namespace

EvalResultsPtr Compiler::evaluateComparison(EvalResults& l, EvalResults& r,
                                            const std::shared_ptr<Resources>& scope, int32_t operatorCode) {
    EvalResultsPtr result = makeEvalResults();
    const bool equality = operatorCode == opEqual;
    int32_t t = equality ? -1 : Resources::newRegister();
    result->addAsmList(std::move(l.asmList));
    result->addAsmList(std::move(r.asmList));
    const bool varConst = l.isSingle(VAR) && r.isConstant();
    const bool constVar = l.isConstant() && r.isSingle(VAR);
    const bool varVar = l.isSingle(VAR) && r.isSingle(VAR);
    if (!varConst && !constVar && !varVar) {
        if (l.isConstant() && r.isConstant()) {
            const double a = operandAsDouble(l);
            const double b = operandAsDouble(r);
            const bool holds = operatorCode == opGreater ? a > b : operatorCode == opLess ? a < b : a == b;
            const int32_t type = l.isSingle(CONST) && r.isSingle(CONST) ? CONST : CVAR;
            result->setValue(type, SUBTYPE_BOOL, Value(holds ? 1 : 0));
        } else {
            reportError(formatMessage(112, operandTypeName(l), operandTypeName(r)));
        }
        return result;
    }
    // A register holds a whole 32-bit number; a constant from 2^31 up to 2^32 stands for its bit pattern,
    // as it does when a register is given it.
    double c = varVar ? 0.0 : operandAsDouble(varConst ? r : l);
    if (hasNoNegativeImmediate(c)) {
        c -= unsignedRangeEnd;
    }
    if (equality) {
        // No register value equals a constant that is not whole or lies beyond 32 bits.
        if (!varVar && (c != std::floor(c) || c < -unsignedRangeStart || c >= unsignedRangeStart)) {
            result->setValue(CONST, SUBTYPE_BOOL, Value(0));
            return result;
        }
        t = Resources::newRegister();
    }
    // t > 0 (brgz) or t == 0 (brz) means true, or false for the "false" pattern.
    bool truePattern = true;
    if (equality && varVar) {
        result->addAsmList(asmCommands->ADDI(t, l.lastRegister(), 0.0));
        result->addAsmList(asmCommands->SUBR(t, r.lastRegister()));
    } else if (equality) {
        // Equality is symmetric: a constant on either side is compared like one on the right. A constant
        // whose negation is no immediate is loaded into a register and subtracted.
        const EvalResults& variable = varConst ? l : r;
        const double word = operandAsDouble(varConst ? r : l);
        if (hasNoNegativeImmediate(word)) {
            const int32_t u = Resources::newRegister();
            result->addAsmList(asmCommands->ADDI(u, 0, word));
            result->addAsmList(asmCommands->ADDI(t, variable.lastRegister(), 0.0));
            result->addAsmList(asmCommands->SUBR(t, u));
        } else {
            result->addAsmList(asmCommands->ADDI(t, variable.lastRegister(), -word));
        }
    } else if (varVar) {
        const bool greater = operatorCode == opGreater;
        result->addAsmList(greaterScratch(*asmCommands, t, (greater ? l : r).lastRegister(),
                                          (greater ? r : l).lastRegister()));
    } else {
        // x > c and c < x hold where x > floor(c); x < c and c > x where not x > ceil(c) - 1.
        truePattern = (operatorCode == opGreater) == varConst;
        double n = truePattern ? std::floor(c) : std::ceil(c) - 1;
        if (std::isnan(c)) {
            // Neither relation holds.
            n = truePattern ? std::numeric_limits<double>::infinity()
                            : -std::numeric_limits<double>::infinity();
        }
        result->addAsmList(greaterThanConstantScratch(*asmCommands, t, (varConst ? l : r).lastRegister(), n));
    }
    const std::string label = scope->newLabel(truePattern ? "true" : "false");
    const int32_t q = Resources::newRegister();
    result->addAsmList(asmCommands->ADDI(q, 0, truePattern ? 1.0 : 0.0));
    result->addAsmList(equality ? asmCommands->BRZ(t, label, false) : asmCommands->BRGZ(t, label, false));
    result->addAsmList(asmCommands->ADDI(q, 0, truePattern ? 0.0 : 1.0));
    result->addAsm(asmCommands->label(label));
    result->setValue(VAR, SUBTYPE_BOOL, Value(), q);
    return result;
}

EvalResultsPtr Compiler::invertLogical(EvalResultsPtr x, const std::shared_ptr<Resources>& scope) {
    if (!isLogical(*x)) {
        x = toBool(x, scope);
    }
    if (x->isSingle(VAR)) {
        const int32_t h = Resources::newRegister();
        x->addAsmList(asmCommands->XNORI(h, x->lastRegister(), -2.0));
        x->setValue(VAR, h);
    } else if (x->isConstant()) {
        x->setValue(x->singleVarType(), Value(x->lastValue().toInt() ^ 1));
    } else {
        reportError(formatMessage(7, operandTypeName(*x)));
    }
    return x;
}

EvalResultsPtr Compiler::evaluateBitwise(EvalResults& l, EvalResults& r,
                                         const std::shared_ptr<Resources>& scope, bool isOr) {
    EvalResultsPtr result = makeEvalResults();
    const int32_t subType = mergeSubTypes(l.singleSubType(), r.singleSubType());
    const auto immediate = [&](int32_t dest, int32_t src, const Value& value) {
        const double bits = registerImmediate(value.toDouble());
        return isOr ? asmCommands->ORI(dest, src, bits) : asmCommands->ANDI(dest, src, bits);
    };
    // A logical constant decides the result at compile time: it passes the other operand's truth on, or
    // is the result itself.
    const auto logicalConstant = [&](const EvalResults& variable, const EvalResults& constant) {
        const bool k = constant.lastValue().toBool();
        if (k != isOr) {
            const EvalResultsPtr truth = toBool(std::make_shared<EvalResults>(variable), scope);
            result->addAsmList(truth->asmList);
            result->setValue(VAR, mergeSubTypes(truth->singleSubType(), constant.singleSubType()), Value(),
                             truth->lastRegister());
        } else {
            result->setValue(constant.singleVarType(), SUBTYPE_BOOL, constant.lastValue());
        }
    };
    if (l.isSingle(VAR) && r.isConstant()) {
        if (r.singleSubType() == SUBTYPE_BOOL) {
            logicalConstant(l, r);
        } else {
            result->addAsmList(std::move(l.asmList));
            const int32_t d = Resources::newRegister();
            result->addAsmList(immediate(d, l.lastRegister(), r.lastValue()));
            result->setValue(VAR, subType, Value(), d);
        }
    } else if (l.isConstant() && r.isSingle(VAR)) {
        if (l.singleSubType() == SUBTYPE_BOOL) {
            logicalConstant(r, l);
        } else {
            result->addAsmList(std::move(r.asmList));
            const int32_t d = Resources::newRegister();
            result->addAsmList(immediate(d, r.lastRegister(), l.lastValue()));
            result->setValue(VAR, subType, Value(), d);
        }
    } else if (l.isSingle(VAR) && r.isSingle(VAR)) {
        result->addAsmList(std::move(l.asmList));
        result->addAsmList(std::move(r.asmList));
        const int32_t d = Resources::newRegister();
        result->addAsmList(asmCommands->ADDI(d, l.lastRegister(), 0.0));
        result->addAsmList(isOr ? asmCommands->ORR(d, r.lastRegister()) : asmCommands->ANDR(d, r.lastRegister()));
        result->setValue(VAR, subType, Value(), d);
    } else if (l.isConstant() && r.isConstant()) {
        const auto a = static_cast<uint32_t>(asmCommands->toInt(operandAsDouble(l)));
        const auto b = static_cast<uint32_t>(asmCommands->toInt(operandAsDouble(r)));
        const int32_t type = l.isSingle(CONST) && r.isSingle(CONST) ? CONST : CVAR;
        const uint32_t bits = isOr ? a | b : a & b;
        // A negative operand makes a signed result (-1 | 2 is -1); otherwise the bits stay unsigned.
        const bool isSigned = operandAsDouble(l) < 0 || operandAsDouble(r) < 0;
        result->setValue(type, subType, isSigned ? Value(static_cast<int32_t>(bits)) : Value(bits));
    } else {
        reportError(formatMessage(isOr ? 110 : 109, operandTypeName(l), operandTypeName(r)));
    }
    return result;
}

EvalResultsPtr Compiler::evaluateLogical(const EvalResultsPtr& l, const EvalResultsPtr& r,
                                         const std::shared_ptr<Resources>& scope, bool isOr) {
    const EvalResultsPtr left = isLogical(*l) ? l : toBool(l, scope);
    const EvalResultsPtr right = isLogical(*r) ? r : toBool(r, scope);
    return evaluateBitwise(*left, *right, scope, isOr);
}

}  // namespace kelvor
