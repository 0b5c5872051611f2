#pragma once

#include "awg/ComponentException.hpp"
#include <boost/variant.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <string>

namespace kelvor {

// A compile-time constant of the sequencer language: a number, a bool or a text.
class Value {
public:
    enum Type : int32_t { NONE = 0, INT = 1, UNSIGNED = 2, BOOLEAN = 3, DOUBLE = 4, TEXT = 5 };

    Value() = default;
    Value(int value) : type_(INT), data_(value) {}
    Value(unsigned int value) : type_(UNSIGNED), data_(value) {}
    Value(bool value) : type_(BOOLEAN), data_(value) {}
    Value(double value) : type_(DOUBLE), data_(value) {}
    Value(std::string value) : type_(TEXT), data_(std::move(value)) {}
    Value(const char* value) : Value(std::string(value)) {}
    // 64-bit counts and sizes: an int or unsigned int when they fit, else boost::numeric's overflow.
    template <std::integral T>
        requires(sizeof(T) == 8)
    Value(T value)
        : Value(std::is_signed_v<T> ? fromSigned(static_cast<int64_t>(value))
                                    : fromUnsigned(static_cast<uint64_t>(value))) {}
    // Any other pointer would silently become a bool.
    template <typename T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char>)
    Value(T*) = delete;
    Value(std::nullptr_t) = delete;

    int32_t type() const { return type_; }

    // Conversions dispatch on the type code; a Value without type raises ValueException. Range errors
    // raise boost::numeric::bad_numeric_cast, unparseable texts boost::bad_lexical_cast.
    bool toBool() const;
    double toDouble() const;
    int toInt() const;
    unsigned int toUnsigned() const;
    std::string toString() const;

    // Equal type codes and equal contents; doubles by IEEE rules.
    bool operator==(const Value& other) const;

private:
    static Value fromSigned(int64_t value);
    static Value fromUnsigned(uint64_t value);

    int32_t type_ = NONE;
    boost::variant<int, unsigned int, bool, double, std::string> data_ = 0;
};

// The 32-bit word a number stands for: any value from -2^31 to 2^32 - 1, those from 2^31 up as their bit
// pattern, whichever type holds it (`toInt` refuses an unsigned above 2^31 - 1, the result of ~, & and |).
// Other values raise `toInt`'s range errors.
int32_t toWord(const Value& value);

// printf's "%.<precision>g" of the value, in the C locale.
std::string generalNumberText(double value, int precision);

class ValueException : public ComponentException {
public:
    explicit ValueException(std::string message = {}) : ComponentException(std::move(message), "Value Exception") {}
};

class VarTypeException : public ComponentException {
public:
    explicit VarTypeException(std::string message = {}) : ComponentException(std::move(message), "VarType Exception") {}
};

}  // namespace kelvor
