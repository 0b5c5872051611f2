// The shape functions: constant, ramp and periodic shapes, windows, pulses and noise. Each builds one
// channel of n words from constant arguments; the formulas keep the order of evaluation that the
// instrument's tools use, so that equal arguments give equal words.
#include "awg/ErrorMessages.hpp"
#include "awg/WaveformGenerator.hpp"

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>

namespace kelvor {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double fourPi = 12.566370614359172;

using Words = std::vector<uint16_t>;

// One accepted argument list: the argument texts in order; the first is always the length.
struct Form {
    std::initializer_list<const char*> texts;
    // True when argument 2 goes into ShapeArguments::amplitude. It is then kept out of values, so
    // values[0] means the same argument in the short and the long form of a function.
    bool amplitude;
};

// The arguments of a call read by the form with as many texts as there are arguments.
struct ShapeArguments {
    uint32_t n = 0;
    // Forms without an amplitude argument run at full scale.
    double amplitude = 1.0;
    bool hasAmplitude = false;
    // The other arguments in order, as doubles.
    std::vector<double> values;
    // Their 1-based argument numbers and texts, for the checks.
    std::vector<int> numbers;
    std::vector<std::string> texts;
};

// Raises 59 with the smallest accepted count when no form has the call's count. Arguments whose text
// names `unsignedRole` are read as unsigned whole numbers.
ShapeArguments readShapeArguments(const std::vector<Value>& arguments, const std::string& name,
                                  std::initializer_list<Form> forms, const char* unsignedRole = nullptr) {
    // Points into the braced list written by the caller, which lives only until the calling
    // expression ends, so the result must not keep this pointer.
    const Form* form = nullptr;
    std::size_t smallest = SIZE_MAX;
    for (const Form& candidate : forms) {
        smallest = std::min(smallest, candidate.texts.size());
        // The count alone selects the form, so the forms of one function must differ in length; of
        // two equally long ones the later would win.
        if (candidate.texts.size() == arguments.size()) {
            form = &candidate;
        }
    }
    if (!form) {
        throw WaveformGeneratorException(formatMessage(59, name, smallest, arguments.size()));
    }
    ShapeArguments read;
    int number = 0;
    for (const char* text : form->texts) {
        const Value& argument = arguments[static_cast<std::size_t>(number)];
        ++number;
        if (number == 1) {
            // The length is checked against the limits here, before a shape function allocates its
            // words.
            read.n = WaveformGenerator::argToLength(argument, text, number, name);
        } else if (number == 2 && form->amplitude) {
            read.amplitude = WaveformGenerator::argToDouble(argument, text, name);
            read.hasAmplitude = true;
        } else {
            // The role is matched at the end of the text because its number shifts between forms:
            // "2 (position)" and "3 (position)" both end in "(position)". The whole number is
            // stored as a double, which holds every 32-bit value exactly.
            const bool whole = unsignedRole && std::string(text).ends_with(unsignedRole);
            read.values.push_back(whole ? WaveformGenerator::argToUnsigned(argument, text, number, name)
                                        : WaveformGenerator::argToDouble(argument, text, name));
            read.numbers.push_back(number);
            read.texts.push_back(text);
        }
    }
    return read;
}

void warnAmplitude(const ShapeArguments& read, const std::string& name) {
    // Only a warning: the amplitude goes into the formula unchanged. ramp, in contrast, refuses
    // levels beyond the same limits.
    if (read.hasAmplitude && (read.amplitude > 1.0 || read.amplitude < -1.0)) {
        WaveformGenerator::warnings << formatMessage(48, name);
    }
}

// The template parameter hides the class Value inside this function; here it is the type of the
// callable. The callable runs once per index in ascending order, which rand depends on, and gets
// the index as a double so that the formulas never divide integers. For n = 0 it is not called, so
// formulas that divide by n need no check of their own.
template <typename Value>
Words sampled(uint32_t n, Value&& value) {
    Words words;
    words.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
        words.push_back(makeSample(value(static_cast<double>(k)), 0));
    }
    return words;
}

// Expects arguments read by readPeriodic, where values[1] is the number of periods in both forms,
// while its argument number is 3 or 4. Zero and fractions of a period are accepted.
void checkPeriods(const ShapeArguments& read, const std::string& name) {
    if (read.values[1] < 0) {
        throw WaveformGeneratorValueException(formatMessage(61, read.texts[1], name), read.numbers[1]);
    }
}

// The returned function keeps the bare name pointer, so name must be a string literal or live as
// long as the function table. The same holds for the other factories below.
WaveformGenerator::SampleFunction lengthOnly(double level, const char* name) {
    return [level, name](std::vector<Value> arguments) {
        const ShapeArguments read = readShapeArguments(arguments, name, {{{"1 (length)"}, false}});
        return Words(read.n, makeSample(level, 0));
    };
}

Words rect(std::vector<Value> arguments) {
    // The value is read as the amplitude, so it gets the amplitude warning and values stays empty.
    ShapeArguments read = readShapeArguments(arguments, "rect", {{{"1 (length)", "2 (value)"}, true}});
    warnAmplitude(read, "rect");
    return Words(read.n, makeSample(read.amplitude, 0));
}

Words ramp(std::vector<Value> arguments) {
    const ShapeArguments read =
        readShapeArguments(arguments, "ramp", {{{"1 (length)", "2 (start level)", "3 (end level)"}, false}});
    const double start = read.values[0];
    const double end = read.values[1];
    if (start > 1.0 || start < -1.0) {
        throw WaveformGeneratorValueException(formatMessage(51, "2", "ramp"), 2);
    }
    if (end > 1.0 || end < -1.0) {
        throw WaveformGeneratorValueException(formatMessage(51, "3", "ramp"), 3);
    }
    const double n = read.n;
    // Dividing by n rather than n - 1 leaves the end level out: four samples from 0 to 1 are 0,
    // 0.25, 0.5 and 0.75, and a ramp appended from there continues evenly.
    return sampled(read.n, [&](double i) { return ((i * (end - start)) / n) + start; });
}

ShapeArguments readPeriodic(const std::vector<Value>& arguments, const char* name) {
    return readShapeArguments(arguments, name,
                              {{{"1 (length)", "2 (phase offset)", "3 (number of periods)"}, false},
                               {{"1 (length)", "2 (amplitude)", "3 (phase offset)", "4 (number of periods)"}, true}});
}

WaveformGenerator::SampleFunction sinusoid(bool cosine, const char* name) {
    return [cosine, name](std::vector<Value> arguments) {
        const ShapeArguments read = readPeriodic(arguments, name);
        warnAmplitude(read, name);
        checkPeriods(read, name);
        const double phase = read.values[0];
        // The angle covered by the whole wave. With n = 8 and one period, sample 2 is at 2 * 2pi /
        // 8 = pi/2, the peak of the sine. The phase offset is in radians and added afterwards, so
        // it does not depend on the period count.
        const double w = (read.values[1] * 2) * pi;
        const double n = read.n;
        const double amp = read.amplitude;
        return sampled(read.n, [&](double i) {
            const double x = ((i * w) / n) + phase;
            return amp * (cosine ? std::cos(x) : std::sin(x));
        });
    };
}

WaveformGenerator::SampleFunction triangular(double rise, const char* name) {
    return [rise, name](std::vector<Value> arguments) {
        const ShapeArguments read = readPeriodic(arguments, name);
        // Throws on a negative count before an amplitude warning is written; sinusoid does these
        // two steps in the opposite order.
        checkPeriods(read, name);
        warnAmplitude(read, name);
        return WaveformGenerator::triangleWave(read.n, read.amplitude, read.values[1], rise, read.values[0]);
    };
}

Words chirp(std::vector<Value> arguments) {
    // Tested ahead of readShapeArguments so that a wrong count raises 60 instead of 59. Each count
    // from 3 to 5 has its form, so 59 cannot arise afterwards.
    if (arguments.size() < 3 || arguments.size() > 5) {
        throw WaveformGeneratorException(formatMessage(60, "chirp", 3, 4, arguments.size()));
    }
    const ShapeArguments read = readShapeArguments(
        arguments, "chirp",
        {{{"1 (length)", "2 (start frequency)", "3 (stop frequency)"}, false},
         {{"1 (length)", "2 (start frequency)", "3 (stop frequency)", "4 (initial phase)"}, false},
         {{"1 (length)", "2 (amplitude)", "3 (start frequency)", "4 (stop frequency)", "5 (initial phase)"}, true}});
    warnAmplitude(read, "chirp");
    const double f0 = read.values[0];
    const double f1 = read.values[1];
    // The fourth of four arguments is the phase, not an amplitude; an amplitude needs all five.
    const double phase = read.values.size() > 2 ? read.values[2] : 0.0;
    const double n = read.n;
    // Half the sweep rate in radians, to be multiplied by i squared. The frequency, in cycles per
    // sample, is then f0 + (f1 - f0) * i / n: sweeping from 0.1 to 0.2 over 100 samples it is 0.15
    // at sample 50.
    const double k = (((f1 - f0) / n) * twoPi) * 0.5;
    const double amp = read.amplitude;
    Words words = sampled(read.n, [&](double i) { return amp * std::sin((((twoPi * f0) * i) + phase) + (i * i) * k); });
    // Pads with zero words to a multiple of 16: 20 samples become (20 + 15) / 16 * 16 = 32, while
    // 32 stay 32. The stored wave can therefore be longer than the length argument.
    words.resize((words.size() + 15) / 16 * 16, 0);
    return words;
}

// The windows include both end points; a window of one sample is that sample at full amplitude.
template <typename Shape>
Words window(const ShapeArguments& read, Shape&& shape) {
    // With one sample m would be 0 and the shapes would compute 0 / 0.
    if (read.n == 1) {
        return Words(1, makeSample(read.amplitude, 0));
    }
    const double m = read.n - 1.0;
    return sampled(read.n, [&](double i) { return shape(i, m); });
}

WaveformGenerator::SampleFunction hannOrHamming(bool hamming, const char* name) {
    return [hamming, name](std::vector<Value> arguments) {
        const ShapeArguments read = readShapeArguments(
            arguments, name, {{{"1 (length)"}, false}, {{"1 (length)", "2 (amplitude)"}, true}});
        warnAmplitude(read, name);
        const double amp = read.amplitude;
        return window(read, [&](double i, double m) {
            const double c = std::cos((i * twoPi) / m);
            // The cosine is 1 at both ends and -1 in the middle. Hann thus goes from 0 to the
            // amplitude, Hamming from 0.08 to 1 times the amplitude. The long constant is 1 - 0.54
            // as double arithmetic gives it; writing 0.46 could change the last bit of a result.
            return hamming ? (0.54 - c * 0.45999999999999996) * amp : (1 - c) * (amp * 0.5);
        });
    };
}

Words blackman(std::vector<Value> arguments) {
    const ShapeArguments read = readShapeArguments(
        arguments, "blackman", {{{"1 (length)", "2 (alpha)"}, false}, {{"1 (length)", "2 (amplitude)", "3 (alpha)"}, true}});
    warnAmplitude(read, "blackman");
    const double alpha = read.values[0];
    const double amp = read.amplitude;
    return window(read, [&](double i, double m) {
        // Alpha shapes the flanks but moves neither extreme: at the ends the terms are (1 - alpha)
        // / 2 - 1/2 + alpha / 2 = 0, in the middle (1 - alpha) / 2 + 1/2 + alpha / 2 = 1.
        return (((1 - alpha) * 0.5 - std::cos((i * twoPi) / m) * 0.5) + std::cos((i * fourPi) / m) * (alpha * 0.5)) *
               amp;
    });
}

WaveformGenerator::SampleFunction gaussOrDrag(bool drag, const char* name) {
    return [drag, name](std::vector<Value> arguments) {
        const ShapeArguments read = readShapeArguments(
            arguments, name,
            {{{"1 (length)", "2 (position)", "3 (sigma)"}, false},
             {{"1 (length)", "2 (amplitude)", "3 (position)", "4 (sigma)"}, true}});
        warnAmplitude(read, name);
        const double position = read.values[0];
        const double sigma = read.values[1];
        // Sigma is a divisor in both shapes. texts[1] names it in either form, since the amplitude
        // is not among the values.
        if (sigma == 0) {
            throw WaveformGeneratorException(formatMessage(65, read.texts[1], name));
        }
        const double amp = read.amplitude;
        // The slope of the bell, d / sigma^2 * exp(-d^2 / (2 sigma^2)), is largest at d = sigma,
        // where it equals exp(-0.5) / sigma. Dividing by that makes the peak of drag equal the
        // amplitude for any positive sigma.
        const double scale = amp / (std::exp(-0.5) / sigma);
        return sampled(read.n, [&](double i) {
            if (!drag) {
                return std::exp(-((i - position) * (i - position) / (sigma * sigma * 2))) * amp;
            }
            // Position minus index, so with positive sigma and amplitude the pulse is positive
            // before the position, zero on it and negative after it.
            const double d = position - i;
            return std::exp(-(d * d / (sigma * sigma * 2))) * ((d / (sigma * sigma)) * scale);
        });
    };
}

Words sinc(std::vector<Value> arguments) {
    const ShapeArguments read = readShapeArguments(
        arguments, "sinc",
        {{{"1 (length)", "2 (position)", "3 (beta)"}, false},
         {{"1 (length)", "2 (amplitude)", "3 (position)", "4 (beta)"}, true}},
        "(position)");
    warnAmplitude(read, "sinc");
    const auto position = static_cast<uint32_t>(read.values[0]);
    const double beta = read.values[1];
    // A zero beta would make x zero at each sample and the quotient below 0 / 0.
    if (beta == 0) {
        throw WaveformGeneratorValueException(formatMessage(65, read.texts[1], "sinc"), read.numbers[1]);
    }
    const double n = read.n;
    const double amp = read.amplitude;
    return sampled(read.n, [&](double i) {
        // sin(x) / x is 0 / 0 at the centre, so its limit 1 is used. The position was read as a
        // whole number, so the comparison is exact; a position at or beyond n is simply never met.
        if (static_cast<uint32_t>(i) == position) {
            return amp;
        }
        const double x = ((i - position) * ((beta * 2) * pi)) / n;
        return (std::sin(x) / x) * amp;
    });
}

// The root raised cosine pulse at time t, counted in symbol periods. The general formula divides
// by t and by 1 - (4 beta t)^2, so the points where either is zero return their limits instead.
// With beta 0 it reduces to sin(pi t) / (pi t).
double rootRaisedCosine(double t, double beta) {
    const double e = beta * 4;
    if (t == 0) {
        // The limit at the centre: 1 for beta 0 and 4 / pi, about 1.27, for beta 1.
        return (e / pi) + (1 - beta);
    }
    // Here u is 1 or -1 and the general denominator vanishes; for beta 0.25 that is at t = 1 and t
    // = -1. The two constants are 1 + 2/pi and 1 - 2/pi.
    if (t == 1.0 / e || t == -1.0 / e) {
        return ((std::sin(pi / e) * 1.6366197723675815) + (std::cos(pi / e) * 0.3633802276324186)) *
               (beta / std::sqrt(2.0));
    }
    const double u = e * t;
    const double p = t * pi;
    return ((std::cos((beta + 1) * p) * u) + std::sin((1 - beta) * p)) / ((1 - u * u) * p);
}

Words rrc(std::vector<Value> arguments) {
    const ShapeArguments read = readShapeArguments(
        arguments, "rrc",
        {{{"1 (length)", "2 (position)", "3 (beta)"}, false},
         {{"1 (length)", "2 (amplitude)", "3 (position)", "4 (beta)"}, true},
         {{"1 (length)", "2 (amplitude)", "3 (position)", "4 (beta)", "5 (width)"}, true}});
    warnAmplitude(read, "rrc");
    const double position = read.values[0];
    const double beta = read.values[1];
    // Scales samples to time: at width 0.25 four samples make t = 1. Without the argument each
    // sample is one unit of t.
    const double width = read.values.size() > 2 ? read.values[2] : 1.0;
    const double amp = read.amplitude;
    return sampled(read.n, [&](double i) { return rootRaisedCosine((i - position) * width, beta) * amp; });
}

// Normal variates by the polar method from a freshly seeded MT19937, one kept in reserve.
class PolarNormal {
public:
    PolarNormal(double mean, double deviation) : mean_(mean), deviation_(deviation) {}

    // Each accepted pair of draws yields two variates: the one from c1 is returned, the one from
    // c2 waits for the next call. Mean and deviation are applied on the way out, so the reserve
    // stays a standard normal value. Changing the order of the draws changes every noise wave.
    double next() {
        if (hasReserve_) {
            hasReserve_ = false;
            return reserve_ * deviation_ + mean_;
        }
        double c1 = 0;
        double c2 = 0;
        double s = 0;
        // Repeats until the point lies inside the unit circle and off its centre: s = 0 would give
        // log(0), and s above 1 a negative number under the root.
        do {
            c1 = ((engine_() / 4294967296.0) * 2.0) - 1.0;
            c2 = ((engine_() / 4294967296.0) * 2.0) - 1.0;
            s = c2 * c2 + c1 * c1;
        } while (s >= 1.0 || s == 0.0);
        const double f = std::sqrt((std::log(s) * -2.0) / s);
        reserve_ = f * c2;
        hasReserve_ = true;
        return (f * c1) * deviation_ + mean_;
    }

private:
    std::mt19937 engine_;  // default seed 5489
    double mean_;
    double deviation_;
    double reserve_ = 0;
    bool hasReserve_ = false;
};

Words rand(std::vector<Value> arguments) {
    const ShapeArguments read = readShapeArguments(
        arguments, "rand",
        {{{"1 (length)", "2 (mean)", "3 (standard deviation)"}, false},
         {{"1 (length)", "2 (amplitude)", "3 (mean)", "4 (standard deviation)"}, true}});
    warnAmplitude(read, "rand");
    // A new generator for each wave restarts the same sequence, so equal arguments give equal
    // noise, and waves differing only in mean or deviation are built from the same variates.
    PolarNormal normal(read.values[0], read.values[1]);
    const double amp = read.amplitude;
    return sampled(read.n, [&](double) { return normal.next() * amp; });
}

}  // namespace

std::vector<uint16_t> WaveformGenerator::triangleWave(uint32_t n, double amp, double periods, double rise,
                                                      double phase) {
    // Without periods the wave stands still at the value its phase offset selects in one period.
    const double p = periods == 0 ? 1.0 : n / periods;
    // Converts the phase from radians to samples: a phase of pi is half a period.
    const double x0 = (phase / twoPi) * p;
    const double step = periods == 0 ? 0.0 : 1.0;
    // The period consists of a rise of h, a fall of l and another rise of h. With 100 samples, one
    // period and rise 0.5, h is 25 and l is 50: the wave is 0 at 0, the amplitude at 25, 0 at 50
    // and its negative at 75.
    const double h = (p * rise) * 0.5;
    const double l = (1 - rise) * p;
    return sampled(n, [&](double k) {
        double t = std::fmod(x0 + k * step, p);
        // fmod keeps the sign of its first operand, so a negative phase has to be moved up into
        // the period.
        if (t < 0) {
            t += p;
        }
        if (t < h) {
            return (t / h) * amp;
        }
        // With rise 1.0, l is 0 and this branch cannot be entered, so nothing divides by l; the
        // sawtooth jumps straight from the amplitude to its negative.
        if (t < h + l) {
            return ((1 - (t - h) / l) * (amp * 2)) - amp;
        }
        return ((t - h - l) / h) * amp - amp;
    });
}

const std::map<std::string, WaveformGenerator::SampleFunction>& shapeFunctions() {
    // Built on the first call and kept for the life of the program, so references to it stay
    // valid. Each key repeats the name given to the factory or used inside the function, which is
    // the one that appears in messages.
    static const std::map<std::string, WaveformGenerator::SampleFunction> functions{
        {"zeros", lengthOnly(0.0, "zeros")},
        {"ones", lengthOnly(1.0, "ones")},
        {"rect", rect},
        {"ramp", ramp},
        {"sine", sinusoid(false, "sine")},
        {"cosine", sinusoid(true, "cosine")},
        {"sawtooth", triangular(1.0, "sawtooth")},
        {"triangle", triangular(0.5, "triangle")},
        {"chirp", chirp},
        {"hann", hannOrHamming(false, "hann")},
        {"hamming", hannOrHamming(true, "hamming")},
        {"blackman", blackman},
        {"gauss", gaussOrDrag(false, "gauss")},
        {"drag", gaussOrDrag(true, "drag")},
        {"sinc", sinc},
        {"rrc", rrc},
        {"rand", rand},
    };
    return functions;
}

}  // namespace kelvor
