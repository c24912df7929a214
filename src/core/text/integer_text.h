#pragma once
// The one rule for integers typed by the operator: leading blanks skipped, an optional
// sign, a prefix 0x, 0X, x, X or $ for hexadecimal, otherwise decimal. A text that does
// not follow it raises ConvertError with the standard invalid-integer message, which the
// command in progress shows in an error box before it stops.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavrel {

class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const std::string& text);
    // The same message, naming the field the text was typed into.
    ConvertError(const std::string& text, const std::string& field);
};

// 64-bit reading: decimal within the signed 64-bit range, up to 16 hexadecimal digits.
std::int64_t StrToInt64(const std::string& text);
// 32-bit reading: decimal within the signed 32-bit range, up to 8 hexadecimal digits
// (so $FFFFFFFF reads as -1, the same 32 bits).
std::int32_t StrToInt(const std::string& text);

}  // namespace tavrel
