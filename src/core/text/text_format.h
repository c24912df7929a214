#pragma once
#include <string>

namespace tavrel {

// printf into a std::string. Hexadecimal shown to the operator is upper case: use %X.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavrel
