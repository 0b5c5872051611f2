/*
 * Compiles an assignment whose two sides have already been evaluated. It first sorts the pair of
 * types into compile-time value, text, register write or waveform, and refuses the rest. Only the
 * register write emits an instruction and a flow node; the others change what the scope or the
 * waveform holds while compiling. The result carries the assigned value, so that an enclosing
 * assignment can use it.
 */
#include "awg/AsmCommands.hpp"
#include "awg/Compiler.hpp"
#include "awg/CompilerSupport.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"
#include "awg/SyntaxNode.hpp"
#include "awg/Wavetable.hpp"

namespace kelvor {

EvalResultsPtr Compiler::evaluateAssign(const EvalResults& l, const EvalResults& r, const SyntaxNode& node,
                                        const std::shared_ptr<Resources>& scope) {
    EvalResultsPtr result = makeEvalResults();
    const std::string name = node.children.empty() || !node.children[0] ? std::string() : node.children[0]->name;
    const int32_t leftType = l.singleVarType();
    const int32_t rightType = r.singleVarType();
    // A VAR on the right fits only a VAR on the left, since its value is not known while
    // compiling.
    const bool compileTime = (leftType == CONST || leftType == CVAR) && r.isConstant();
    const bool text = leftType == STRING && rightType == STRING;
    const bool registerWrite = leftType == VAR && (r.isConstant() || rightType == VAR);
    const bool wave = leftType == WAVE && (rightType == WAVE || rightType == STRING || r.isConstant());
    if (!compileTime && !text && !registerWrite && !wave) {
        // A side without a type is passed over silently; the empty result lets the compile go on.
        if (leftType != NOTYPE && rightType != NOTYPE) {
            reportError(formatMessage(105, varTypeToString(rightType), varTypeToString(leftType)));
        }
        return makeEvalResults();
    }
    const int32_t rightSubType = r.singleSubType();
    try {
        if (registerWrite) {
            const int32_t target = l.lastRegister();
            if (rightType == VAR) {
                // These entries compute the register that the next instruction copies, so they
                // have to come first.
                result->addAsmList(r.asmList);
                result->addAsmList(asmCommands->ADDI(target, r.lastRegister(), 0.0));
            } else {
                // A constant needs no entries from the right side: a = 5 becomes a single ADDI
                // into the variable's register.
                result->addAsmList(asmCommands->ADDI(target, 0, registerImmediate(r.lastValue().toDouble())));
            }
            Asm written = asmCommands->setVarNode(scope, target);
            // A chained assignment's inner write stays in the flow before this one.
            if (rightType == VAR && r.node) {
                // In a = b = 5 the write of b is linked ahead of the write of a, and the result
                // keeps the head of that chain.
                linkBehind(*lastNodeOfChain(r.node.get()), written.node());
                result->node = r.node;
            } else {
                result->node = written.node();
            }
            // Moved only now, because both branches above still read its node.
            result->addAsm(std::move(written));
            // The assignment's value is the variable's, so that it chains as in C: a = b = 5.
            result->setValue(VAR, target);
        } else if (leftType == CONST) {
            scope->writeConst(name, r.lastValue().toDouble(), rightSubType, false);
            result->setValue(CONST, rightSubType, r.lastValue());
        } else if (leftType == CVAR) {
            scope->writeCVar(name, r.lastValue().toDouble(), rightSubType);
            result->setValue(CVAR, rightSubType, r.lastValue());
        } else if (text) {
            scope->writeString(name, r.lastValue().toString(), rightSubType);
            result->setValue(STRING, rightSubType, r.lastValue());
        } else if (rightType == WAVE || rightType == STRING) {
            // A single sample takes a number, so a whole waveform or a string is refused here.
            if (l.singleSubType() == SUBTYPE_SAMPLE) {
                reportError(formatMessage(105, varTypeToString(rightType), "CONST"));
                return result;
            }
            // The reverse case: one sample read from a waveform is a number and cannot stand for a
            // whole waveform, hence CONST in the message.
            if (rightType == WAVE && rightSubType == SUBTYPE_SAMPLE) {
                reportError(formatMessage(105, "CONST", varTypeToString(leftType)));
                return result;
            }
            if (rightType == WAVE) {
                scope->writeWave(name, r.lastValue().toString(), rightSubType);
                result->setValue(WAVE, rightSubType, r.lastValue());
            } else if (rightSubType == SUBTYPE_PARAMETER) {
                // The right side names no waveform yet, so a new one is created under the
                // variable's name and bound to it; only the result keeps the parameter sub-type.
                const std::string placeholder = wavetable->newWaveform(name)->name;
                scope->writeWave(name, placeholder, SUBTYPE_NONE);
                result->setValue(WAVE, SUBTYPE_PARAMETER, Value(placeholder));
            } else if (const std::string waveform = r.lastValue().toString(); wavetable->hasWaveform(waveform)) {
                // A string is taken as the name of an existing waveform; an unknown name is
                // reported and the result stays without a value.
                scope->writeWave(name, waveform, rightSubType);
                result->setValue(WAVE, rightSubType, r.lastValue());
            } else {
                reportError(formatMessage(210, waveform));
            }
        } else if (l.singleSubType() != SUBTYPE_SAMPLE) {
            // The check at the top lets a constant through for any WAVE target, because w[i] has
            // that type too; a constant for the whole waveform is turned away here.
            reportError(formatMessage(105, varTypeToString(rightType), varTypeToString(leftType)));
            return makeEvalResults();
        } else {
            writeSample(l, r, node, scope);
            result->setValue(rightType, rightSubType, r.lastValue());
            return result;
        }
    } catch (const ResourcesException& e) {
        reportError(e.what());
        // The value is set despite the error, so an enclosing assignment still finds a typed
        // operand.
        result->setValue(rightType, rightSubType, r.lastValue());
    }
    reportWarning(scope->takeWarnings());
    return result;
}

}  // namespace kelvor
