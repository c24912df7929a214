#pragma once
#include <cstdio>

namespace tavrel::cli {

// "ports [--json]": the programmer ports found, each with the adapter behind it (driver,
// USB ids, serial number, latency timer); a timer that slows the line is warned about on
// standard error with its fix.
int RunPortsCommand(bool json, std::FILE* out);

}  // namespace tavrel::cli
