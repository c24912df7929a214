/*
 * Both readers share one parser, which picks sign and base from the prefix, gathers an unsigned
 * magnitude under a limit set by the bit width, and only then applies the sign. The public
 * functions turn its refusal into ConvertError, so a caller gets either a value or an exception.
 */
#include "text/integer_text.h"

#include <limits>

namespace tavrel {
namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Above either base, so the digit >= base test refuses every other character, trailing blanks
    // included.
    return 99;
}

// Reads the text into a magnitude and sign; false when it breaks the rule or overflows.
bool ReadInteger(const std::string& text, int bits, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it is refused, as is empty text.
    if (i >= text.size()) return false;

    // Shifting by 64 would be undefined, hence the separate case.
    const std::uint64_t hexLimit = bits == 64 ? ~0ull : (1ull << bits) - 1;
    // The negative side reaches one further: in 32 bits, decimal 2147483648 is accepted only after
    // a minus.
    const std::uint64_t decimalLimit = (1ull << (bits - 1)) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base) return false;
        if (base == 16) {
            if (magnitude > (hexLimit >> 4)) return false;
            magnitude = magnitude * 16 + static_cast<unsigned>(digit);
        } else {
            // Tested before multiplying so that nothing wraps: with limit 2147483647 and 214748364
            // read so far, 7 passes and 8 is refused.
            if (magnitude > (decimalLimit - static_cast<unsigned>(digit)) / 10) return false;
            magnitude = magnitude * 10 + static_cast<unsigned>(digit);
        }
    }
    // Hexadecimal texts name bit patterns: the top bit makes the value negative.
    if (base == 16 && bits < 64 && (magnitude >> (bits - 1)) != 0) magnitude |= ~hexLimit;
    // Negated as unsigned, where the lowest 64-bit value does not overflow.
    const std::uint64_t twosComplement = negative ? (~magnitude + 1) : magnitude;
    value = static_cast<std::int64_t>(twosComplement);
    return true;
}

}  // namespace

ConvertError::ConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

ConvertError::ConvertError(const std::string& text, const std::string& field)
    : std::runtime_error("'" + text + "' is not a valid integer value (" + field + ")") {}

std::int64_t StrToInt64(const std::string& text) {
    std::int64_t value = 0;
    if (!ReadInteger(text, 64, value)) throw ConvertError(text);
    return value;
}

std::int32_t StrToInt(const std::string& text) {
    std::int64_t value = 0;
    if (!ReadInteger(text, 32, value)) throw ConvertError(text);
    return static_cast<std::int32_t>(value);
}

}  // namespace tavrel
