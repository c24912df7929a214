#pragma once
#include <cstdio>

namespace tavrel::cli {

// "ports": the programmer ports found, one per line.
int RunPortsCommand(std::FILE* out);

}  // namespace tavrel::cli
