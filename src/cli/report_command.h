#pragma once
// "report": yield per station, box, part or day from the chips' database.

#include <cstdio>
#include <string>
#include <vector>

namespace tavrel::cli {

struct ReportOptions {
    std::string database;         // --db as run takes it; the station's file when empty
    std::string since, until;     // --since, --until: a date or a date and time with its offset
    std::vector<std::string> by;  // --by, in order: station, box, part, day
    bool json = false;            // one JSON object per group
    bool csv = false;             // CSV with a header
};

int RunReportCommand(const ReportOptions& options, std::FILE* out);

}  // namespace tavrel::cli
