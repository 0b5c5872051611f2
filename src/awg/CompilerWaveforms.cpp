// Arithmetic on waveforms: evaluated at compile time by the waveform generator.
#include "awg/Compiler.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/Resources.hpp"
#include "awg/SampleWord.hpp"
#include "awg/SyntaxNode.hpp"
#include "awg/WaveformGenerator.hpp"
#include "awg/Wavetable.hpp"

namespace kelvor {
namespace {

bool isWaveOperand(const EvalResults& operand) {
    return operand.isSingle(WAVE);
}

// The copy is a separate result that the caller may change, but pointers in it, such as the
// waveform, still lead to the operand's objects.
EvalResultsPtr unchanged(const EvalResults& operand) {
    return std::make_shared<EvalResults>(operand);
}

}  // namespace

// Generator exceptions end here as reported errors, and the caller then gets the empty result made
// at the start. Warnings are collected after a call that succeeded.
EvalResultsPtr Compiler::callWaveformGenerator(const std::string& function, const std::vector<Value>& arguments) {
    EvalResultsPtr result = makeEvalResults();
    WaveformGenerator generator(wavetable);
    try {
        result = generator.call(function, arguments);
        reportWarning(WaveformGenerator::getWarnings());
    } catch (const WaveformGeneratorException& e) {
        reportError(e.what());
    } catch (const WaveformGeneratorValueException& e) {
        reportError(e.what());
    }
    return result;
}

// A wave marked SUBTYPE_PARAMETER is not computed with: it stands for the whole sum, and the left
// operand is looked at first.
EvalResultsPtr Compiler::addWaveforms(const EvalResults& a, const EvalResults& b) {
    if (a.singleSubType() == SUBTYPE_PARAMETER) {
        return unchanged(a);
    }
    if (b.singleSubType() == SUBTYPE_PARAMETER) {
        return unchanged(b);
    }
    return callWaveformGenerator("add", {a.lastValue(), b.lastValue()});
}

EvalResultsPtr Compiler::constantWaveform(uint32_t length, double value) {
    return callWaveformGenerator("rect", {Value(length), Value(value)});
}

// The generator's scale takes the wave first and the factor second, the reverse of this method's
// parameters.
EvalResultsPtr Compiler::scaleWaveform(const EvalResults& factor, const EvalResults& wave) {
    if (wave.singleSubType() == SUBTYPE_PARAMETER) {
        return unchanged(wave);
    }
    return callWaveformGenerator("scale", {wave.lastValue(), factor.lastValue()});
}

// Negation is scaling by -1, so a parameter wave comes back unchanged.
EvalResultsPtr Compiler::negateWaveform(const EvalResults& wave) {
    EvalResults minusOne;
    minusOne.setValue(CONST, Value(-1.0));
    return scaleWaveform(minusOne, wave);
}

uint32_t Compiler::waveformLength(const EvalResults& wave) {
    // A file waveform has no length before it is read, and a constant of no length would be added.
    const std::string name = wave.lastValue().toString();
    if (wavetable->hasWaveform(name)) {
        wavetable->loadWaveform(name);
    }
    return wavetable->getWaveformLength(name);
}

// Subtraction is carried out as addition of a negated operand. Null means that the operands are
// not a combination handled here, which differs from the empty result of a failed calculation.
EvalResultsPtr Compiler::evaluateWaveformSum(const EvalResults& l, const EvalResults& r, bool subtract) {
    const bool leftWave = isWaveOperand(l);
    const bool rightWave = isWaveOperand(r);
    if (leftWave && rightWave) {
        if (!subtract) {
            return addWaveforms(l, r);
        }
        return addWaveforms(l, *negateWaveform(r));
    }
    if (leftWave && r.isConstant()) {
        // Returning early avoids asking for the length of a parameter wave and generating a
        // constant for it.
        if (!subtract && l.singleSubType() == SUBTYPE_PARAMETER) {
            return unchanged(l);
        }
        // w - 0.25 becomes w plus a constant waveform of -0.25 that is as long as w.
        const double c = r.lastValue().toDouble();
        return addWaveforms(l, *constantWaveform(waveformLength(l), subtract ? -c : c));
    }
    if (l.isConstant() && rightWave) {
        if (!subtract && r.singleSubType() == SUBTYPE_PARAMETER) {
            return unchanged(r);
        }
        // 0.5 - w becomes a constant waveform of 0.5 plus w scaled by -1; the constant's length
        // comes from the wave.
        const EvalResultsPtr constant = constantWaveform(waveformLength(r), l.lastValue().toDouble());
        if (!subtract) {
            return addWaveforms(*constant, r);
        }
        return addWaveforms(*constant, *negateWaveform(r));
    }
    return nullptr;
}

// A wave can be scaled by a constant from either side, but divided only with the wave on the left;
// a constant divided by a wave gives null.
EvalResultsPtr Compiler::evaluateWaveformProduct(const EvalResults& l, const EvalResults& r, bool divide) {
    if (isWaveOperand(l) && r.isConstant()) {
        if (!divide) {
            return scaleWaveform(r, l);
        }
        const double divisor = r.lastValue().toDouble();
        // Tested before the reciprocal is formed, which would otherwise be infinite. The empty
        // result tells the caller that the case was handled, unlike null.
        if (divisor == 0) {
            reportError(formatMessage(32));
            return makeEvalResults();
        }
        EvalResults reciprocal;
        // Division by 4 is scaling by 0.25.
        reciprocal.setValue(CONST, Value(1.0 / divisor));
        return scaleWaveform(reciprocal, l);
    }
    if (!divide && l.isConstant() && isWaveOperand(r)) {
        return scaleWaveform(l, r);
    }
    return nullptr;
}

// `sample` is what evaluateArray returns, an index plus its waveform. `node` is the assignment,
// whose first child is the array expression, and that one's first child names the variable.
void Compiler::writeSample(const EvalResults& sample, const EvalResults& value, const SyntaxNode& node,
                           const std::shared_ptr<Resources>& scope) {
    const SyntaxNode* array = node.children.empty() ? nullptr : node.children[0];
    const SyntaxNode* variable = array && !array->children.empty() ? array->children[0] : nullptr;
    // evaluateArray leaves the waveform null when it has reported an error, so nothing is written
    // and no second message appears.
    if (!sample.waveform || !variable) {
        return;
    }
    // The waveform may be the one that equal generator calls share: the variable gets its own copy first,
    // so that the write changes nothing else.
    const std::shared_ptr<Waveform> target = wavetable->writableWaveform(sample.waveform, variable->name);
    // A different target means that a copy was made, and the variable must be bound to its name or
    // later reads would still see the shared waveform.
    if (target != sample.waveform) {
        scope->writeWave(variable->name, target->name, SUBTYPE_NONE);
    }
    const auto index = static_cast<std::size_t>(sample.lastValue().toInt());
    // The index was checked against byteLength when the element was evaluated; this test guards
    // the vector that is actually written.
    if (index < target->samples.size()) {
        target->samples[index] = makeSample(value.lastValue().toDouble(), 0);
    }
}

}  // namespace kelvor
