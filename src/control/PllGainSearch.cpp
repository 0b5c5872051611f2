/*
 * Turns a target bandwidth and a filter order into a demodulator bandwidth, a rate and the gains
 * Kp and Ki. searchGains takes the bandwidth from a fitted table, derives the rate from it and
 * reads Kp off the plant's phase curve. searchIntegral and correctIntegral then test many Ki
 * values per loop model: they move one controller response along the frequency axis against a
 * fixed plant response and convert the shift into a gain. Each step needs the one before it.
 * Results go straight into the caller's settings, so a gain step that finds nothing leaves the
 * earlier value.
 */
#include "control/PllGainSearch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/Logging.hpp"
#include "control/Constants.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/FrequencyResponse.hpp"
#include "control/PllLoopModel.hpp"

namespace kelvor::control {

namespace {

// One piece of the fitted demodulator bandwidth: a·x² + b·x + c up to the upper target bandwidth x.
struct Segment {
    // In Hz. The segments of an order must ascend in this field, since the lookup stops at the
    // first one that reaches the target.
    double upperTarget;
    // Returned in place of the next segment's fit where that fit is not positive.
    double fallback;
    double a;
    double b;
    double c;
};

// One list per order, index 0 for order 1, built on the first call and shared by later ones. The
// lookup steps back from the end of a list, so no list may be empty.
const std::array<std::vector<Segment>, kMaxDemodulatorOrder>& demodBandwidthTable() {
    static const std::array<std::vector<Segment>, kMaxDemodulatorOrder> table{{
    // order 1
    {{183.6999, 263.5917, 0.0, 1.421575, 0.0}, {940.4364, 1417.387, 3.973522e-05, 1.462177, -2.136208}, {6543.147, 10645.75, 3.268153e-05, 1.410311, 41.65317}, {14786.27, 27049.14, 2.847526e-05, 1.389166, 288.0282}, {37645.81, 106922.4, 7.034468e-05, -0.2434331, 15675.86}, {51827.79, 236741.0, 0.0003156288, -19.1939, 382849.9}, {60766.37, 471459.7, 0.001640168, -158.7185, 4057946.0}, {65439.58, 804194.3, 0.005325029, -600.3738, 17290350.0}},
    // order 2
    {{559.5925, 907.1196, 0.0, 1.629959, 0.0}, {785.2381, 1308.37, -0.001046815, 3.108542, -485.6322}, {21632.89, 45005.39, 2.563451e-05, 1.534464, 124.1615}, {27917.47, 63069.69, 2.661814e-05, 1.48659, 845.1678}, {52712.13, 206215.2, 0.000116673, -3.72884, 77126.45}, {65085.82, 415397.3, 0.0006599811, -61.07746, 1592957.0}, {73353.68, 820332.4, 0.002841668, -344.3729, 10790310.0}},
    // order 3
    {{97.02669, 172.5277, 0.0, 1.763842, 0.0}, {1892.343, 3419.477, 1.496898e-05, 1.774529, 2.246274}, {19814.07, 44191.2, 2.45658e-05, 1.732308, 100.1325}, {40666.35, 127279.0, 6.59961e-05, -0.03160975, 19226.06}, {57121.05, 269019.4, 0.0002199271, -12.95668, 291045.4}, {68008.85, 495114.6, 0.0008643345, -87.4384, 2443877.0}, {74559.84, 815082.8, 0.002420797, -296.2948, 9449285.0}},
    // order 4
    {{226.2468, 433.8571, 0.0, 1.908153, 0.0}, {1973.597, 3829.597, 6.897579e-06, 1.923558, 2.547241}, {15281.8, 34495.38, 2.402676e-05, 1.883812, 54.45345}, {39584.14, 127882.1, 5.69247e-05, 0.6937186, 10887.96}, {57318.62, 276464.6, 0.0001944767, -10.53299, 240582.2}, {69978.92, 538135.7, 0.0007899987, -80.07643, 2271344.0}, {75952.25, 808051.6, 0.001679754, -199.9417, 6304001.0}},
    // order 5
    {{1696.669, 3419.528, 0.0, 2.005585, 0.0}, {18879.82, 45647.31, 2.468903e-05, 1.942033, 91.73691}, {41231.88, 137507.5, 5.674718e-05, 0.6692941, 13119.64}, {60212.39, 298799.3, 0.0001825163, -10.06442, 242720.4}, {72208.2, 533467.8, 0.0006900298, -71.97628, 2131652.0}, {79137.99, 814829.3, 0.00134241, -162.5669, 5272774.0}},
    // order 6
    {{1930.149, 4083.69, 0.0, 2.105883, 0.0}, {13800.76, 32978.78, 2.367261e-05, 2.056056, 56.09572}, {40679.55, 138590.4, 5.002668e-05, 1.179838, 7412.908}, {59911.08, 295525.7, 0.000161467, -8.123347, 202313.7}, {72366.77, 515334.9, 0.0005517691, -55.41653, 1635550.0}, {80439.26, 812038.1, 0.001155136, -139.757, 4579706.0}},
    // order 7
    {{149.4024, 326.9951, 0.0, 2.198296, 0.0}, {1707.905, 3758.131, 4.241943e-05, 2.114814, 12.64076}, {9030.626, 21348.88, 2.086162e-05, 2.182047, -53.04432}, {24495.1, 69210.53, 4.023528e-05, 1.734058, 2508.004}, {46656.89, 179126.4, 7.004392e-05, -0.04705043, 28641.8}, {64131.89, 350753.7, 0.000206128, -13.06181, 340298.5}, {81531.43, 813231.5, 0.0008695683, -100.6892, 3233496.0}},
    // order 8
    {{31.41637, 72.61086, 0.0, 2.306793, 0.0}, {44.80934, 102.1465, 0.007969232, 1.6297, 13.08514}, {519.5234, 1182.301, -4.217902e-06, 2.264001, 1.477881}, {3148.596, 7333.593, 4.930132e-05, 2.140065, 65.00194}, {20203.77, 56006.84, 3.096084e-05, 2.115935, 462.6885}, {39846.28, 141930.1, 5.44043e-05, 1.075488, 12484.92}, {63551.0, 344626.5, 0.0001575708, -7.815966, 204044.2}, {82224.89, 808476.2, 0.0007484286, -84.73421, 2708482.0}},
    }};
    return table;
}

struct PhaseMarginGoal {
    double target;
    double allowance;
};

// Degrees per order; an order outside 1 to 8 aims at a wider margin with no allowance.
constexpr std::array<PhaseMarginGoal, kMaxDemodulatorOrder> kPhaseMarginGoals{{
    {65.3, 0.15}, {63.5, 0.14}, {63.1, 0.13}, {62.7, 0.12}, {61.95, 0.11}, {61.6, 0.1}, {61.3, 0.09}, {61.1, 0.08}}};
constexpr PhaseMarginGoal kIllegalOrderGoal{68.8, 0.0};

constexpr double kDemodBandwidthMargin = 1.02;
constexpr double kLastFallback = 10.0;
constexpr double kSamplesPerDemodBandwidth = 256.0;
constexpr unsigned kCoarsePoints = 128;
constexpr unsigned kReferencePoints = 32;
constexpr unsigned kIndexPoints = 64;
constexpr unsigned kWindowGridPoints = 256;
// The crossing index found within a window later indexes the reference grid, so a window may not
// outgrow kReferencePoints.
constexpr std::size_t kWindow = 32;
constexpr int kIntegralIterations = 15;
constexpr unsigned kCrossoverPoints = 128;
constexpr std::size_t kSlideBelow = 256;
// kSlideBelow + kCrossoverPoints: a window of 128 points fits at each start index from 0 to 256.
constexpr unsigned kSlidePoints = 384;

std::size_t orderIndex(int64_t order) {
    return isDemodulatorOrder(order) ? static_cast<std::size_t>(order - kMinDemodulatorOrder) : 0;
}

struct DbResponse {
    std::vector<double> db;
    std::vector<double> degrees;
    double firstDb() const { return db.front(); }
    double lastDb() const { return db.back(); }
    double firstDegrees() const { return degrees.front(); }
    double lastDegrees() const { return degrees.back(); }
};

// The phase is a sum over the chain's elements and is not wrapped as a whole. Eight filter stages
// at -30 degrees each count as -240 degrees; wrapped to +120 they would break the threshold
// comparisons below.
DbResponse plantResponse(const LoopChain& plant, const std::vector<double>& grid) {
    std::vector<double> magnitude;
    std::vector<double> phase;
    chainResponse(plant, grid, magnitude, phase);
    DbResponse response;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        response.db.push_back(20.0 * std::log10(magnitude[k]));
        response.degrees.push_back(phase[k] * 180.0 / pi);
    }
    return response;
}

DbResponse controllerResponse(const PllLoopModel& model, const std::vector<double>& grid) {
    const auto values = transferFnResponse(model.controller, grid);
    return {magnitudeDb(values), phaseDegrees(values)};
}

// The integral term Ki/(1 - 1/z) has the magnitude Ki / (2·sin(pi·f/fs)). Dividing Ki by this
// ratio therefore gives the term at f2 the size it had at f1. For frequencies far below fs the
// ratio is close to f1/f2, so 200 Hz against 100 Hz halves Ki.
double sineRatio(double f1, double f2, double fs) {
    return std::sin(pi * f1 / fs) / std::sin(pi * f2 / fs);
}

// Where the loop gain of controller (from `offset`) and plant first drops through 0 dB, and the phase margin
// there interpolated on the loop gain. `r` and `cr` carry over between calls where the caller wants that.
double crossingMargin(const DbResponse& controller, std::size_t offset, const DbResponse& plant, std::size_t span,
                      std::size_t& r, double& cr) {
    // Starting from r = 0, sums of 3, 1 and -1 dB leave r = 1 and cr = 1 and end the loop at the
    // third. With margins of 62 and 58 degrees at indices 1 and 2, the result is 62 - 4·1/(1 + 1)
    // = 60. A nonzero r on entry is replaced only by a positive sum below the cr carried in.
    for (std::size_t m = 0; m < span; ++m) {
        const double c = controller.db[offset + m] + plant.db[m];
        if (r == 0 || (c > 0.0 && c < cr)) {
            r = m;
            cr = c;
        }
        if (c < 0.0) {
            break;
        }
    }
    // Reads one index past r, so both responses need span + 1 points from their starting
    // positions.
    const double p0 = controller.degrees[offset + r] + 180.0 + plant.degrees[r];
    const double p1 = controller.degrees[offset + r + 1] + 180.0 + plant.degrees[r + 1];
    const double c1 = controller.db[offset + r + 1] + plant.db[r + 1];
    return p0 + (p1 - p0) * cr / (cr - c1);
}

// The controller's window from `start` to `end` brackets the crossover: the margin passes the required one
// and the gain passes 0 dB across the plant's range.
bool bracketsCrossover(const DbResponse& controller, std::size_t start, std::size_t end, const DbResponse& plant,
                       double required) {
    // Opposite ends are paired: the controller's start with the plant's last point, its end with
    // the plant's first. With start equal to end, one controller value is tested against the
    // plant's whole range.
    return controller.degrees[end] + plant.firstDegrees() + 180.0 >= required &&
           controller.db[start] + plant.lastDb() <= 0.0 && controller.db[end] + plant.firstDb() >= 0.0;
}

struct IntegralResult {
    bool correct = false;
    std::size_t crossingIndex = 0;
};

// Steps of the trial integral gain over shifted windows of the window grid until one window's margin passes.
IntegralResult searchIntegral(PllAdvisorSettings& settings, double kiTrial, double required, const DbResponse& plant,
                              const std::vector<double>& reference, double logStep, uint64_t order, double bandwidth,
                              uint64_t n, double fs) {
    // The grid continues the reference grid's logarithmic step upwards, so moving a window by one
    // index is the same frequency ratio everywhere. Points from fs/2 up are dropped.
    std::vector<double> window;
    for (const double f : logspace(std::log10(reference[0]), std::log10(reference[0]) + 255.0 * logStep,
                                   kWindowGridPoints)) {
        if (f < fs / 2.0) {
            window.push_back(f);
        }
    }
    if (window.size() < kWindow) {
        // Too few frequencies below the Nyquist frequency to compare a window: keep Ki, correct nothing.
        QO_LOG(logging::debug) << "Ki search: " << window.size() << " frequencies below fs/2.";
        return {};
    }
    for (int iteration = 0; iteration < kIntegralIterations; ++iteration) {
        QO_LOG(logging::debug) << "Start Ki loop " << iteration << ", Kp " << settings.kp << ", Kitmp " << kiTrial;
        const PllLoopModel model = buildLoopModel(settings.kp, kiTrial, 0.0, order, bandwidth, n);
        const DbResponse controller = controllerResponse(model, window);
        bool noWindow = true;
        // A higher l reads the controller at higher frequencies, where the integral term is
        // smaller, and so stands for a lower Ki. The first window that passes is thus the one with
        // the most integral gain of this pass.
        for (std::size_t l = 0; l + kWindow <= window.size(); ++l) {
            if (!(required >= controller.degrees[l] + plant.lastDegrees() + 180.0)) {
                continue;
            }
            noWindow = false;
            if (!bracketsCrossover(controller, l, l + kWindow - 1, plant, required)) {
                continue;
            }
            std::size_t r = 0;
            double cr = 0.0;
            if (crossingMargin(controller, l, plant, kWindow - 1, r, cr) > required) {
                // The trial's response at window[l] was matched to the plant's low end at
                // window[0]; the ratio converts that shift into the gain that has this response
                // without a shift.
                settings.ki = kiTrial / sineRatio(window[l], window[0], fs);
                return {true, r};
            }
        }
        if (noWindow) {
            return {true, 0};
        }
        // The next pass starts from the gain that the last window stood for, so the passes
        // together cover a falling range of Ki.
        kiTrial /= sineRatio(window[window.size() - kWindow], window[0], fs);
    }
    return {};
}

// Slides the controller's response below the crossover grid and lowers Ki by the shift that still holds the
// required margin.
void correctIntegral(PllAdvisorSettings& settings, double required, const LoopChain& plantChain, double crossing,
                     double logStep, uint64_t order, double bandwidth, uint64_t n, double fs) {
    const double centre = std::log10(crossing);
    // Seven reference steps around the crossing are spread over 128 points, so g below is 7/127 of
    // logStep and the correction is that much finer than the window search.
    const auto crossover = logspace(centre - 3.0 * logStep, centre + 4.0 * logStep, kCrossoverPoints);
    const DbResponse plant = plantResponse(plantChain, crossover);
    const double g = std::log10(crossover[1]) - std::log10(crossover[0]);
    const double start = std::log10(crossover[0]);
    // Both grids share the step g, and slide[kSlideBelow] falls on crossover[0]. A controller
    // window starting at index 256 is therefore unshifted, and one starting at a lies 256 - a
    // steps lower.
    const auto slide = logspace(start - static_cast<double>(kSlideBelow) * g, start + 127.0 * g, kSlidePoints);
    const PllLoopModel model = buildLoopModel(settings.kp, settings.ki, 0.0, order, bandwidth, n);
    const DbResponse controller = controllerResponse(model, slide);
    std::size_t best = kSlideBelow;
    // Declared outside the loop, so the crossing found in one window carries over to the next.
    std::size_t r = 0;
    double cr = 0.0;
    const std::size_t last = kCrossoverPoints - 1;
    // Walks down from the smallest shift. Windows that do not bracket the crossover are passed
    // over, those that hold the margin move best, and the first that fails it ends the walk with
    // the last good shift. If no window fails, Ki stays as it is.
    for (std::size_t a = kSlideBelow; a-- > 0;) {
        if (!(plant.lastDegrees() + controller.degrees[a] + 180.0 <= required) ||
            !bracketsCrossover(controller, a, a + last, plant, required)) {
            continue;
        }
        if (crossingMargin(controller, a, plant, last, r, cr) > required) {
            best = a;
            continue;
        }
        // With best below kSlideBelow the ratio is below 1, so the division raises Ki: the
        // integral term grows towards lower frequencies. With best still at kSlideBelow the ratio
        // is 1 and Ki does not change.
        const double ratio = sineRatio(slide[best], slide[kSlideBelow], fs);
        char text[96];
        std::snprintf(text, sizeof text, "Correcting the winning Ki by %0.4f on %d", ratio, static_cast<int>(best));
        QO_LOG(logging::debug) << text;
        settings.ki /= ratio;
        return;
    }
}

}  // namespace

double demodBandwidthForTarget(int64_t order, double targetBandwidth) {
    const std::vector<Segment>& segments = demodBandwidthTable()[orderIndex(order)];
    std::size_t selected = 0;
    while (selected < segments.size() && segments[selected].upperTarget < targetBandwidth) {
        ++selected;
    }
    double x = targetBandwidth;
    // Above the last segment the target is held at that segment's upper limit, so the quadratic is
    // not extrapolated.
    if (selected == segments.size()) {
        selected = segments.size() - 1;
        x = segments[selected].upperTarget;
    }
    const Segment& segment = segments[selected];
    const double bandwidth = segment.a * x * x + segment.b * x + segment.c;
    // A target of 0 in order 1's first segment gives 0 and ends in the fallback of 10. The
    // comparison also sends a NaN there.
    if (bandwidth > 0.0) {
        return bandwidth;
    }
    return selected == 0 ? kLastFallback : segments[selected - 1].fallback;
}

void searchGains(PllAdvisorSettings& settings) {
    const double bandwidth = demodBandwidthForTarget(settings.order, settings.targetBandwidth) * kDemodBandwidthMargin;
    settings.demodBandwidth = bandwidth;
    settings.kd = 0.0;
    PhaseMarginGoal goal = kIllegalOrderGoal;
    if (isDemodulatorOrder(settings.order)) {
        goal = kPhaseMarginGoals[orderIndex(settings.order)];
    } else {
        QO_LOG(logging::warning) << "Illegal demodulator order " << settings.order << ".";
        // Must precede the reading of `order` below, which sizes the filter. The bandwidth above
        // already came from order 1's list.
        settings.order = 1;
    }
    const double target = goal.target;
    const double required = goal.target - goal.allowance;
    uint64_t n = 0;
    // Finds the fastest rate that is no higher than 256 times the bandwidth. Order 1 at 10 kHz
    // gives about 17368 Hz and a limit of 4.446 MHz: 7.03 MHz is still too fast, 3.516 MHz fits,
    // so n = 2. The cap afterwards can leave a faster rate for small bandwidths.
    while (rateOf(n) > kSamplesPerDemodBandwidth * bandwidth) {
        ++n;
    }
    n = std::min(n, kMaxPllRateExponent);
    settings.rateExponent = n;
    const double fs = rateOf(n);
    const auto order = static_cast<uint64_t>(settings.order);
    const auto orderValue = static_cast<double>(order);

    // The gains given here do not matter, because plantChain leaves the controller out; one plant
    // serves all later trials.
    const PllLoopModel plantModel = buildLoopModel(1.0, 0.0, 0.0, order, bandwidth, n);
    const LoopChain plant = plantChain(plantModel, order);
    const auto coarse = logspace(std::log10(settings.targetBandwidth / 100.0 / orderValue),
                                 std::log10(bandwidth * 10.0 / orderValue), kCoarsePoints);
    const DbResponse coarsePlant = plantResponse(plant, coarse);
    // A purely proportional controller adds no phase, so the margin is the plant's phase plus 180.
    // For order 1 the scan stops at the first point below 65.3 - 180 = -114.7 degrees.
    std::size_t i = 0;
    while (i < kCoarsePoints && !(coarsePlant.degrees[i] < target - 180.0)) {
        ++i;
    }
    // The fine grid reads coarse[i - 2] and coarse[i + 1]; i equals kCoarsePoints if the phase
    // never falls far enough. Outside these limits Kp and Ki keep their values.
    if (i >= 2 && i <= kCoarsePoints - 4) {
        const auto fine = linspace(coarse[i - 2], coarse[i + 1], kCoarsePoints);
        const DbResponse finePlant = plantResponse(plant, fine);
        std::size_t j = kCoarsePoints - 1;
        while (j > 0 && !(finePlant.degrees[j] > target - 180.0)) {
            --j;
        }
        // The inverse of the plant's gain makes the loop gain 1 at fine[j], which puts the
        // crossover on the frequency with the wanted phase.
        settings.kp = 1.0 / chainResponseAt(plant, fine[j]).first;
        QO_LOG(logging::debug) << "Kp search: " << settings.kp << " at " << j;
        // The model multiplies Ki by 2^n, so well below fs this trial puts the controller's corner
        // near fine[j]·2^n/8, which is half of fine[j] for n = 2.
        double kiTrial = fine[j] * pi * settings.kp / fs * 0.25;
        const auto reference = logspace(std::log10(fine.front()), std::log10(fine.back()), kReferencePoints);
        const double logStep = std::log10(reference[1]) - std::log10(reference[0]);

        const PllLoopModel indexModel = buildLoopModel(settings.kp, kiTrial, 0.0, order, bandwidth, n);
        const auto indexGrid = logspace(std::log10(reference[0]),
                                        std::min(std::log10(fs / 2.0), std::log10(reference.back()) + 3.0),
                                        kIndexPoints);
        const DbResponse indexController = controllerResponse(indexModel, indexGrid);
        std::size_t k = 0;
        while (k < kIndexPoints &&
               !(required >= indexController.degrees[k] + finePlant.lastDegrees() + 180.0 &&
                 bracketsCrossover(indexController, k, k, finePlant, required))) {
            ++k;
        }
        if (k < kIndexPoints) {
            QO_LOG(logging::debug) << "Idx search: " << k;
        }
        // Lowers the trial to the point just before the match, so that the window search begins
        // ahead of it. Without a match k is kIndexPoints and the grid's last point is used; a
        // match at 0 keeps the trial.
        if (k > 0) {
            kiTrial /= sineRatio(indexGrid[k - 1], indexGrid[0], fs);
        }
        const IntegralResult integral =
            searchIntegral(settings, kiTrial, required, finePlant, reference, logStep, order, bandwidth, n, fs);
        if (integral.correct) {
            correctIntegral(settings, required, plant, reference[integral.crossingIndex], logStep, order, bandwidth,
                            n, fs);
        }
        QO_LOG(logging::debug) << "End of loops, Kp " << settings.kp << ", Ki_i " << settings.ki;
    }
    // Set even when no gains were placed, so the rate agrees with rateExponent.
    settings.rate = fs;
}

}  // namespace kelvor::control
