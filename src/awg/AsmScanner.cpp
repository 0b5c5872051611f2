/*
 * Splits assembler text into tokens for the parser, one line at a time. Each parser call goes
 * through next to scan, which picks a branch by the class of the first byte and leaves numbers and
 * words to their own readers; these move the position past what they took. The end of a line is
 * reported as 0 and repeated until nextLine is called, so the caller must call it between lines.
 */
#include "awg/AsmScanner.hpp"

#include "awg/Opcodes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

// The parser's scanner call.
int asmlex(ASMSTYPE* value, void* scanner) {
    // The cast is unchecked: the parser has to be handed a pointer to an AsmScanner.
    return static_cast<kelvor::detail::AsmScanner*>(scanner)->next(*value);
}

namespace kelvor::detail {
namespace {

// What a byte can start or continue.
enum class CharClass : uint8_t { other, lineFeed, digit, minus, nameStart, comma, slash };

constexpr std::array<CharClass, 256> charClasses = [] {
    // Value initialization sets all entries to the enumerator with value 0, other, so only bytes
    // with a meaning are listed.
    std::array<CharClass, 256> classes{};
    classes['\n'] = CharClass::lineFeed;
    for (char c = '0'; c <= '9'; ++c) {
        classes[static_cast<uint8_t>(c)] = CharClass::digit;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        classes[static_cast<uint8_t>(c)] = CharClass::nameStart;
        classes[static_cast<uint8_t>(c - 'a' + 'A')] = CharClass::nameStart;
    }
    classes['_'] = CharClass::nameStart;
    classes['-'] = CharClass::minus;
    classes[','] = CharClass::comma;
    classes['/'] = CharClass::slash;
    return classes;
}();

CharClass classOf(char c) {
    // The cast keeps bytes above 127 from becoming negative indices where char is signed.
    return charClasses[static_cast<uint8_t>(c)];
}

bool isDecimalDigit(char c) {
    return classOf(c) == CharClass::digit;
}

bool isHexadecimalDigit(char c) {
    // Setting bit 0x20 maps upper-case letters to lower case, so one range covers both.
    return isDecimalDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool continuesName(char c) {
    const CharClass kind = classOf(c);
    return kind == CharClass::nameStart || kind == CharClass::digit;
}

// Decimal digits with an optional "-", saturated beyond 64 bits.
int64_t readDecimal(std::string_view digits) {
    int64_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc::result_out_of_range) {
        // Saturating keeps the number far outside any field, so the encoder reports it instead of
        // encoding a wrapped value.
        return digits.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return value;
}

// Up to 32 bits, used as the signed number of the same bits; more is out of range.
int64_t readHex(std::string_view digits) {
    uint64_t value = 0;
    for (const char c : digits) {
        const uint64_t digit = isDecimalDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + digit;
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
        // 0xFFFFFFFF gives -1, while 0x100000000 gives the 64-bit maximum, which the encoder
        // refuses.
        if (value > UINT32_MAX) {
            return std::numeric_limits<int64_t>::max();
        }
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

// Token names are qualified: the compiler's value types have names such as STRING too.
int AsmScanner::next(ASMSTYPE& value) {
    // Without this, a further call after the end would read tokens of the following line, since
    // the line feed is already consumed.
    if (atLineEnd_) {
        return 0;
    }
    const int token = scan(value);
    atLineEnd_ = token == 0;
    return token;
}

void AsmScanner::nextLine() {
    // At the line end the position is already past the line feed; searching again would skip a
    // whole line. Otherwise, as when the parser stops early on an error, the rest is dropped.
    if (!atLineEnd_) {
        const std::size_t lineFeed = text_.find('\n', position_);
        position_ = lineFeed == std::string_view::npos ? text_.size() : lineFeed + 1;
    }
    atLineEnd_ = false;
}

int AsmScanner::scan(ASMSTYPE& value) {
    while (position_ < text_.size()) {
        const std::size_t start = position_;
        // The byte after this one, needed by "-" and "/" only.
        const auto following = [&] { return start + 1 < text_.size() ? text_[start + 1] : '\n'; };
        switch (classOf(text_[start])) {
            case CharClass::lineFeed:
                ++position_;
                return 0;
            case CharClass::digit:
                return number(value, start);
            case CharClass::minus:
                // A "-" without a digit right after it is skipped like a blank.
                if (isDecimalDigit(following())) {
                    return number(value, start);
                }
                break;
            case CharClass::nameStart:
                return word(value, start);
            case CharClass::comma:
                ++position_;
                return ::TOKEN_SEP;
            case CharClass::slash:
                if (following() == '/') {
                    // The grammar takes any tokens after a comment and drops them: the line ends here.
                    const std::size_t lineFeed = text_.find('\n', start);
                    // Stops on the line feed, not after it, so the next call finds it and returns
                    // 0 for the end of the line.
                    position_ = lineFeed == std::string_view::npos ? text_.size() : lineFeed;
                    return ::TOKEN_COMMENT;
                }
                break;
            case CharClass::other:
                // Blanks and bytes outside the language.
                break;
        }
        ++position_;
    }
    return 0;
}

int AsmScanner::number(ASMSTYPE& value, std::size_t start) {
    std::size_t end = start + 1;
    // At least one hex digit must follow "0x"; otherwise "0x" is read as the number 0 and then the
    // name "x". The test looks at the first byte, so "-0x10" gives 0 and the name "x10".
    if (text_[start] == '0' && end + 1 < text_.size() && text_[end] == 'x' && isHexadecimalDigit(text_[end + 1])) {
        end += 1;
        while (end < text_.size() && isHexadecimalDigit(text_[end])) {
            ++end;
        }
        // Leaves out the "0x": for "0x1F" the end is start + 4, so two digits are read, giving 31.
        value.number = readHex(text_.substr(start + 2, end - start - 2));
    } else {
        while (end < text_.size() && isDecimalDigit(text_[end])) {
            ++end;
        }
        value.number = readDecimal(text_.substr(start, end - start));
    }
    position_ = end;
    return ::NUMBER;
}

int AsmScanner::word(ASMSTYPE& value, std::size_t start) {
    std::size_t end = start + 1;
    while (end < text_.size() && continuesName(text_[end])) {
        ++end;
    }
    // Tested before registers and mnemonics, so "R1:" is a label. The text keeps the colon, which
    // the label table cuts off.
    if (end < text_.size() && text_[end] == ':') {
        position_ = end + 1;
        value.text = {text_.data() + start, end + 1 - start};
        return ::LABEL;
    }
    position_ = end;
    const std::string_view name = text_.substr(start, end - start);
    // No mnemonic starts with "r".
    if ((name[0] == 'R' || name[0] == 'r') && name.size() > 1 &&
        std::all_of(name.begin() + 1, name.end(), isDecimalDigit)) {
        value.number = readDecimal(name.substr(1));
        return ::REGISTER;
    }
    if (const std::optional<uint32_t> opcode = opcodeOfMnemonic(name)) {
        // NOP has a token of its own, and the value is left unset for it.
        if (*opcode == OP_NOP) {
            return ::NOP;
        }
        value.opcode = *opcode;
        return ::CMD;
    }
    value.text = {name.data(), name.size()};
    return ::STRING;
}

}  // namespace kelvor::detail
