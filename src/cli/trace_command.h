#pragma once
// "trace SERIAL|UID": every row the chips' database holds of one chip, oldest first.

#include <cstdio>
#include <string>

namespace tavrel::cli {

struct TraceOptions {
    std::string database;  // --db as run takes it; the station's file when empty
    std::string chip;      // a serial number or a chip UID
    bool json = false;     // one JSON chip object per row
};

int RunTraceCommand(const TraceOptions& options, std::FILE* out);

}  // namespace tavrel::cli
