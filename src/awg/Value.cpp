/*
 * Converts constants between the types of the language and compares them. The constructors set the
 * type code and the variant's content together, and each conversion relies on that pairing when it
 * picks the `boost::get` for a code. A default-constructed Value holds an int 0 but has the code
 * NONE, so it ends in `throwUnknownType` instead of reading as 0. Doubles go through the
 * range-checked helpers below, while other narrowing is left to `numeric_cast` and texts to
 * `lexical_cast`.
 */
#include "awg/Value.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <cmath>
#include <cstdio>

namespace kelvor {
namespace {

// Being [[noreturn]], it lets the switches below end in `default` without a return value.
[[noreturn]] void throwUnknownType() {
    throw ValueException("unknown value type detected");
}

// Truncates toward zero; -1 < x < 2^32 is accepted. NaN fails both range checks of a plain comparison,
// so it is rejected explicitly rather than reaching an undefined conversion.
unsigned int doubleToUnsigned(double x) {
    // The limits are those of the truncated result, so -0.5 gives 0 and 4294967295.9 gives
    // 4294967295.
    if (x <= -1.0) {
        throw boost::numeric::negative_overflow();
    }
    if (x >= 4294967296.0 || std::isnan(x)) {
        throw boost::numeric::positive_overflow();
    }
    return static_cast<unsigned int>(std::trunc(x));
}

// The lower limit is one below the smallest int, because -2147483648.5 still truncates to a value
// that fits. From 2^31 up the number wraps: 4294967295.0 gives -1. NaN takes that route too and
// raises the overflow in `doubleToUnsigned`.
int doubleToInt(double x) {
    if (x <= -2147483649.0) {
        throw boost::numeric::negative_overflow();
    }
    if (x >= 2147483648.0 || std::isnan(x)) {
        // Values from 2^31 up are taken as the bit pattern of an unsigned number (hex literals).
        return static_cast<int>(doubleToUnsigned(x));
    }
    return static_cast<int>(std::trunc(x));
}

// 17 significant digits are enough to read the same double back, at the price of texts such as
// "0.10000000000000001" for 0.1.
std::string doubleToText(double x) {
    return generalNumberText(x, 17);
}

// A text of "0"s ending in "0" or "1", optionally signed, as lexical_cast reads a bool.
bool textToBool(const std::string& text) {
    return boost::lexical_cast<bool>(text);
}

}  // namespace

// An unsigned is cast bit for bit because `toInt` would refuse its upper half; a double needs no
// such care, as `doubleToInt` wraps by itself.
int32_t toWord(const Value& value) {
    return value.type() == Value::UNSIGNED ? static_cast<int32_t>(value.toUnsigned()) : value.toInt();
}

// The shortcut has to agree with printf. Negative zero is left out because printf gives "-0", and
// NaN and infinity fail its conditions. With precision 3, 999 takes the shortcut, but 1000 does
// not and becomes "1e+03". The limit of 17 digits also keeps the cast within int64_t.
std::string generalNumberText(double value, int precision) {
    // printf writes a whole number of at most `precision` digits as it is; the common literals are such.
    if (precision > 0 && precision <= 17 && value == std::trunc(value) && std::abs(value) < std::pow(10.0, precision) &&
        !(value == 0 && std::signbit(value))) {
        return std::to_string(static_cast<int64_t>(value));
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    return text;
}

// Used by the 64-bit constructor in the header, which takes its type code from here.
Value Value::fromSigned(int64_t value) {
    return Value(boost::numeric_cast<int>(value));
}

// Even a small size becomes UNSIGNED, so a `std::size_t` of 5 does not compare equal to the int 5.
Value Value::fromUnsigned(uint64_t value) {
    return Value(boost::numeric_cast<unsigned int>(value));
}

bool Value::toBool() const {
    switch (type_) {
        case INT:
            return boost::get<int>(data_) != 0;
        case UNSIGNED:
            return boost::get<unsigned int>(data_) != 0;
        case BOOLEAN:
            return boost::get<bool>(data_);
        case DOUBLE:
            // NaN counts as true, negative zero as false.
            return boost::get<double>(data_) != 0.0;
        case TEXT:
            return textToBool(boost::get<std::string>(data_));
        default:
            throwUnknownType();
    }
}

double Value::toDouble() const {
    switch (type_) {
        case INT:
            return boost::get<int>(data_);
        case UNSIGNED:
            return boost::get<unsigned int>(data_);
        case BOOLEAN:
            return boost::get<bool>(data_) ? 1.0 : 0.0;
        case DOUBLE:
            return boost::get<double>(data_);
        case TEXT:
            return boost::lexical_cast<double>(boost::get<std::string>(data_));
        default:
            throwUnknownType();
    }
}

int Value::toInt() const {
    switch (type_) {
        case INT:
            return boost::get<int>(data_);
        case UNSIGNED:
            // An unsigned above 2^31 - 1 raises an overflow here, whereas a double of the same
            // size wraps: 3000000000.0 gives -1294967296.
            return boost::numeric_cast<int>(boost::get<unsigned int>(data_));
        case BOOLEAN:
            return boost::get<bool>(data_) ? 1 : 0;
        case DOUBLE:
            return doubleToInt(boost::get<double>(data_));
        case TEXT:
            // The whole text must be an integer, so "1.5" raises `bad_lexical_cast` and is not
            // truncated.
            return boost::lexical_cast<int>(boost::get<std::string>(data_));
        default:
            throwUnknownType();
    }
}

unsigned int Value::toUnsigned() const {
    switch (type_) {
        case INT:
            // A negative int is refused, not wrapped.
            return boost::numeric_cast<unsigned int>(boost::get<int>(data_));
        case UNSIGNED:
            return boost::get<unsigned int>(data_);
        case BOOLEAN:
            return boost::get<bool>(data_) ? 1u : 0u;
        case DOUBLE:
            return doubleToUnsigned(boost::get<double>(data_));
        case TEXT:
            return boost::lexical_cast<unsigned int>(boost::get<std::string>(data_));
        default:
            throwUnknownType();
    }
}

std::string Value::toString() const {
    switch (type_) {
        case INT:
            return std::to_string(boost::get<int>(data_));
        case UNSIGNED:
            return std::to_string(boost::get<unsigned int>(data_));
        case BOOLEAN:
            // Written as digits, so that `toBool` can read the text back.
            return boost::get<bool>(data_) ? "1" : "0";
        case DOUBLE:
            return doubleToText(boost::get<double>(data_));
        case TEXT:
            return boost::get<std::string>(data_);
        default:
            throwUnknownType();
    }
}

// Once the codes agree, the conversions of `other` just return its content unchanged. The int 1
// and the unsigned 1 therefore differ, and two Values without type raise ValueException instead of
// comparing equal.
bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) {
        return false;
    }
    switch (type_) {
        case INT:
            return boost::get<int>(data_) == other.toInt();
        case UNSIGNED:
            return boost::get<unsigned int>(data_) == other.toUnsigned();
        case BOOLEAN:
            return boost::get<bool>(data_) == other.toBool();
        case DOUBLE:
            return boost::get<double>(data_) == other.toDouble();
        case TEXT:
            return boost::get<std::string>(data_) == other.toString();
        default:
            throwUnknownType();
    }
}

}  // namespace kelvor
