#include "base/FormatGeneral.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace kelvor {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr int kMaxFastPrecision = 17;
constexpr int kWideBits = 128;
constexpr int kMantissaBits = 52;
constexpr int kExponentBias = 1075;

constexpr std::array<Wide, 39> kPowersOfTen = [] {
    std::array<Wide, 39> powers{};
    Wide power = 1;
    for (Wide& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// 10^-308 .. 10^309 as the nearest doubles (the last one infinite), for a first guess of the exponent.
constexpr int kLowestPower = 308;
const std::array<double, 618> kPowersOfTenAsDouble = [] {
    std::array<double, 618> powers{};
    for (std::size_t i = 0; i < powers.size(); ++i) {
        powers[i] = std::pow(10.0, static_cast<double>(static_cast<int>(i) - kLowestPower));
    }
    return powers;
}();

int bitLength(Wide x) {
    const auto high = static_cast<uint64_t>(x >> 64);
    return high != 0 ? kWideBits - std::countl_zero(high) : 64 - std::countl_zero(static_cast<uint64_t>(x));
}

// significand * 2^binaryExponent * 10^decimalScale rounded to an integer, ties to even; none when a step
// would not fit 128 bits.
std::optional<uint64_t> scaledAndRounded(uint64_t significand, int binaryExponent, int decimalScale) {
    const auto powers = static_cast<int>(kPowersOfTen.size());
    if (decimalScale >= powers || -decimalScale >= powers) {
        return std::nullopt;
    }
    Wide numerator = significand;
    if (decimalScale > 0) {
        if (bitLength(numerator) + bitLength(kPowersOfTen[decimalScale]) >= kWideBits) {
            return std::nullopt;
        }
        numerator *= kPowersOfTen[decimalScale];
    }
    if (binaryExponent > 0) {
        if (bitLength(numerator) + binaryExponent >= kWideBits) {
            return std::nullopt;
        }
        numerator <<= binaryExponent;
    }
    const int shift = binaryExponent < 0 ? -binaryExponent : 0;
    const Wide tenths = decimalScale < 0 ? kPowersOfTen[-decimalScale] : 1;
    if (bitLength(tenths) + shift >= kWideBits - 1) {
        return std::nullopt;
    }
    const Wide denominator = tenths << shift;
    Wide quotient = 0;
    Wide remainder = 0;
    if (tenths == 1) {
        // A power of two: the common case of values below 10^precision, without a division.
        quotient = numerator >> shift;
        remainder = numerator & (denominator - 1);
    } else {
        quotient = numerator / denominator;
        remainder = numerator % denominator;
    }
    const Wide twice = remainder << 1;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) {
        ++quotient;
    }
    if ((quotient >> 64) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(quotient);
}

// The number as exactly `count` decimal digits, two at a time.
void writeDigits(char* out, uint64_t number, int count) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int at = count;
    while (at >= 2) {
        const auto pair = static_cast<std::size_t>(number % 100) * 2;
        number /= 100;
        at -= 2;
        out[at] = kPairs[pair];
        out[at + 1] = kPairs[pair + 1];
    }
    if (at == 1) {
        out[0] = static_cast<char>('0' + number);
    }
}

char* trimmedFraction(char* out, const char* digits, int count) {
    while (count > 0 && digits[count - 1] == '0') {
        --count;
    }
    if (count > 0) {
        *out++ = '.';
        for (int i = 0; i < count; ++i) {
            *out++ = digits[i];
        }
    }
    return out;
}

// The digits of a rounded value (exactly `precision` of them, the first not zero) with its decimal
// exponent, laid out as %g lays them out.
char* layOut(char* out, const char* digits, int precision, int exponent) {
    if (exponent < -4 || exponent >= precision) {
        *out++ = digits[0];
        out = trimmedFraction(out, digits + 1, precision - 1);
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) {
            *out++ = '0';
        }
        return std::to_chars(out, out + 4, magnitude).ptr;
    }
    if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) {
            *out++ = digits[i];
        }
        return trimmedFraction(out, digits + exponent + 1, precision - exponent - 1);
    }
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) {
        *out++ = '0';
    }
    int count = precision;
    while (digits[count - 1] == '0') {
        --count;
    }
    for (int i = 0; i < count; ++i) {
        *out++ = digits[i];
    }
    return out;
}

}  // namespace

char* formatGeneral(char* first, char* last, double value, int precision) {
    const auto fallBack = [&] {
        const std::to_chars_result result =
            std::to_chars(first, last, value, std::chars_format::general, precision);
        return result.ec == std::errc{} ? result.ptr : first;
    };
    const auto bits = std::bit_cast<uint64_t>(value);
    const auto biasedExponent = static_cast<int>((bits >> kMantissaBits) & 0x7ff);
    // Zero, subnormals, infinities and NaN are rare in data and take the library's road.
    if (last - first < kFormatGeneralRoom || precision < 0 || precision > kMaxFastPrecision ||
        biasedExponent == 0 || biasedExponent == 0x7ff) {
        return fallBack();
    }
    if (precision == 0) {
        precision = 1;
    }
    const uint64_t significand = (bits & ((uint64_t{1} << kMantissaBits) - 1)) | (uint64_t{1} << kMantissaBits);
    const int binaryExponent = biasedExponent - kExponentBias;
    // floor(log10(2^e)) of the leading bit is the decimal exponent or one below it; the compare with the
    // next power of ten (a double, so it may err right at the power) settles it mostly without a retry.
    int exponent = ((binaryExponent + kMantissaBits) * 78913) >> 18;
    exponent += std::fabs(value) >= kPowersOfTenAsDouble[static_cast<std::size_t>(exponent + 1 + kLowestPower)]
                    ? 1
                    : 0;
    std::optional<uint64_t> rounded = scaledAndRounded(significand, binaryExponent, precision - 1 - exponent);
    const auto limit = static_cast<uint64_t>(kPowersOfTen[precision]);
    if (rounded && *rounded >= limit) {
        ++exponent;
        rounded = scaledAndRounded(significand, binaryExponent, precision - 1 - exponent);
    } else if (rounded && *rounded < limit / 10) {
        --exponent;
        rounded = scaledAndRounded(significand, binaryExponent, precision - 1 - exponent);
    }
    if (!rounded || *rounded >= limit || *rounded < limit / 10) {
        return fallBack();
    }
    std::array<char, kMaxFastPrecision + 1> digits;
    writeDigits(digits.data(), *rounded, precision);
    char* out = first;
    if ((bits >> 63) != 0) {
        *out++ = '-';
    }
    return layOut(out, digits.data(), precision, exponent);
}

}  // namespace kelvor
