#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

// printf into a std::string. Hexadecimal shown to the operator is upper case: use %X.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each byte as two upper-case hex digits followed by `after` ("01 02 0A " with " ").
std::string HexBytes(const std::uint8_t* bytes, std::size_t count, const char* after = " ");

}  // namespace tavrel
