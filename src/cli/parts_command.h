#pragma once
#include <cstdio>

namespace tavrel::cli {

// "parts": the catalogue, one line per entry in catalogue order.
int RunPartsCommand(std::FILE* out);

}  // namespace tavrel::cli
