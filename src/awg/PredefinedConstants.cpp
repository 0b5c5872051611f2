/*
 * Holds the table of constants that programs know by name, and finds one of them by its name. The
 * first lookup builds a hash index from the table, and later lookups only read it. The index and
 * the callers get pointers to the table's own entries, which live as long as the program, so
 * nobody frees them.
 */
#include "awg/PredefinedConstants.hpp"

#include "awg/VarType.hpp"

#include <string_view>
#include <unordered_map>

namespace kelvor {

// The size stands here and in the header and must match the number of rows: one row too many does
// not compile, while one too few leaves a last entry with a null name, from which no index key can
// be made. Values may repeat, as AWG_CHAN1 and AWG_MARKER1 are both 1, so a value does not lead
// back to a name. AWG_TIME_TRIGGER is bit 31 as a signed 32-bit integer holds it. Rate code 5 is
// 1800 MHz / 32 = 56.25 MHz.
const std::array<PredefinedConstant, 77> predefinedConstants{{
    {"AWG_RATE_1800MHZ", 0, 0},
    {"AWG_RATE_900MHZ", 1, 0},
    {"AWG_RATE_450MHZ", 2, 0},
    {"AWG_RATE_225MHZ", 3, 0},
    {"AWG_RATE_112MHZ", 4, 0},
    {"AWG_RATE_56MHZ", 5, 0},
    {"AWG_RATE_28MHZ", 6, 0},
    {"AWG_RATE_14MHZ", 7, 0},
    {"AWG_RATE_7MHZ", 8, 0},
    {"AWG_RATE_3P5MHZ", 9, 0},
    {"AWG_RATE_1P8MHZ", 10, 0},
    {"AWG_RATE_880KHZ", 11, 0},
    {"AWG_RATE_440KHZ", 12, 0},
    {"AWG_RATE_220KHZ", 13, 0},
    {"AWG_TRIGGER1", 1, 0},
    {"AWG_TRIGGER2", 2, 0},
    {"AWG_TRIGGER3", 4, 0},
    {"AWG_TRIGGER4", 8, 0},
    {"AWG_TRIGGER5", 16, 0},
    {"AWG_TRIGGER6", 32, 0},
    {"AWG_TRIGGER7", 64, 0},
    {"AWG_TRIGGER8", 128, 0},
    {"AWG_ANA_TRIGGER1", 1, 0},
    {"AWG_ANA_TRIGGER2", 2, 0},
    {"AWG_DIG_TRIGGER1", 4, 0},
    {"AWG_DIG_TRIGGER2", 8, 0},
    {"AWG_DEMOD_TRIGGER1", 16, 0},
    {"AWG_DEMOD_TRIGGER2", 32, 0},
    {"AWG_DEMOD_TRIGGER3", 64, 0},
    {"AWG_DEMOD_TRIGGER4", 128, 0},
    {"AWG_DEMOD_TRIGGER5", 256, 0},
    {"AWG_DEMOD_TRIGGER6", 512, 0},
    {"AWG_DEMOD_TRIGGER7", 1024, 0},
    {"AWG_DEMOD_TRIGGER8", 2048, 0},
    {"AWG_DEMODRATEMAX_TRIGGER1", 8192, 0},
    {"AWG_DEMODRATE_TRIGGER1", 8192, 0},
    {"AWG_DEMODRATE_TRIGGER2", 16384, 0},
    {"AWG_DEMODRATE_TRIGGER3", 32768, 0},
    {"AWG_DEMODRATE_TRIGGER4", 65536, 0},
    {"AWG_DEMODRATE_TRIGGER5", 131072, 0},
    {"AWG_DEMODRATE_TRIGGER6", 262144, 0},
    {"AWG_DEMODRATE_TRIGGER7", 524288, 0},
    {"AWG_DEMODRATE_TRIGGER8", 1048576, 0},
    {"AWG_WAIT_TRIGGER", 536870912, 0},
    {"AWG_TS_TRIGGER", 1073741824, 0},
    {"AWG_TIME_TRIGGER", -2147483648.0, 0},
    {"AWG_CHAN1", 1, 0},
    {"AWG_CHAN2", 2, 0},
    {"AWG_MARKER1", 1, 0},
    {"AWG_MARKER2", 2, 0},
    {"AWG_SUPPRESS_CHAN1_SIGOUT1", 1, 0},
    {"AWG_SUPPRESS_CHAN1_SIGOUT2", 2, 0},
    {"AWG_SUPPRESS_CHAN2_SIGOUT1", 4, 0},
    {"AWG_SUPPRESS_CHAN2_SIGOUT2", 8, 0},
    {"AWG_ENABLE_CHAN1_SIGOUT1", 1, 0},
    {"AWG_ENABLE_CHAN1_SIGOUT2", 2, 0},
    {"AWG_ENABLE_CHAN2_SIGOUT1", 4, 0},
    {"AWG_ENABLE_CHAN2_SIGOUT2", 8, 0},
    {"AWG_OSC_PHASE_START", 1, 0},
    {"AWG_OSC_PHASE_MIDDLE", 0, 0},
    {"AWG_USERREG_SWEEP_COUNT0", 35, 0},
    {"AWG_USERREG_SWEEP_COUNT1", 36, 0},
    {"M_E", 2.718281828459045, 0},
    {"M_LOG2E", 1.4426950408889634, 0},
    {"M_LOG10E", 0.4342944819032518, 0},
    {"M_LN2", 0.6931471805599453, 0},
    {"M_LN10", 2.302585092994046, 0},
    {"M_PI", 3.141592653589793, 0},
    {"M_PI_2", 1.5707963267948966, 0},
    {"M_PI_4", 0.7853981633974483, 0},
    {"M_1_PI", 0.3183098861837907, 0},
    {"M_2_PI", 0.6366197723675814, 0},
    {"M_2_SQRTPI", 1.1283791670955126, 0},
    {"M_SQRT2", 1.4142135623730951, 0},
    {"M_SQRT1_2", 0.7071067811865476, 0},
    {"true", 1, BOOL},
    {"false", 0, BOOL},
}};

const PredefinedConstant* findPredefinedConstant(const std::string_view& name) {
    // A function-local static is initialized once, even when several threads make the first call.
    static const auto index = [] {
        std::unordered_map<std::string_view, const PredefinedConstant*> byName;
        for (const PredefinedConstant& constant : predefinedConstants) {
            // The key views the literal in the table, so no text is copied; emplace would keep the
            // first row if a name occurred twice.
            byName.emplace(constant.name, &constant);
        }
        return byName;
    }();
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

}  // namespace kelvor
