#pragma once
// Yield of the pieces a line programmed, per station, box, part or day: chips, passed,
// failed and the statuses they failed with most, from one aggregate of the chips table.
//
// A piece is what the engine counts as one: the chip of an automatic sequence on the host,
// or a chip a box finished by itself in stand-alone work, that got a verdict (passed,
// failed, timed out). Other operations (a lone program, verify, blank check, read-id...)
// and chips abandoned or whose programmer went away are no pieces.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/chips_query.h"

namespace tavrel {

enum class ReportKey { Station, Box, Part, Day };

// "station", "box", "part", "day"; nothing for any other word.
std::optional<ReportKey> ReportKeyNamed(const std::string& word);
const char* ReportKeyName(ReportKey key);

// A bound of the rows' time. A date alone is a day of the station's own calendar (the local
// date the row was written on, as `day` groups them); a date and time with Z or an offset
// is an instant, compared with the row's UTC time.
struct TimeBound {
    enum class Kind { LocalDate, Instant };
    Kind kind = Kind::LocalDate;
    std::string text;  // "2026-12-15", or the instant in UTC as "2026-12-15T09:04:05Z"
};
// "2026-12-15", "2026-12-15T10:04[:05]Z", "2026-12-15T10:04[:05]+01:00" (or a space for
// the T); nothing with why.
std::optional<TimeBound> ReadTimeBound(const std::string& text, std::string& error);

struct ReportQuery {
    std::vector<ReportKey> keys;      // grouped by these, in order; none: one total
    std::optional<TimeBound> since;   // from this day, or this instant on
    std::optional<TimeBound> until;   // up to this day included, or before this instant
};

inline constexpr std::size_t kTopFailures = 3;

struct StatusCount {
    std::optional<int> status;  // none: the chip timed out or failed without a status
    std::int64_t count = 0;
};

struct YieldGroup {
    std::vector<std::string> keys;  // one per query key
    std::int64_t chips = 0, passed = 0, failed = 0;
    // The statuses failed pieces ended with most, at most kTopFailures: most first, then
    // by status, none last.
    std::vector<StatusCount> topFailures;
};

// The statement YieldReport runs, and its parameters.
std::string YieldStatement(const ChipsSource& source, const ReportQuery& query);
std::vector<std::string> YieldParameters(const ReportQuery& query);
// The groups in the order of their keys' bytes (a day's text is its date); with no keys,
// one total, zeros when no piece matched. Nothing with why.
std::optional<std::vector<YieldGroup>> YieldReport(const ChipsSource& source, const ReportQuery& query,
                                                   std::string& error);

}  // namespace tavrel
