#pragma once
// A chip's row as a database holds it: the columns of the chips table in one order, each
// value as text (NULL when the row has none). SQLite's column types and PostgreSQL's
// parameter types read the texts, so the station's file and the line's server take the
// same values, and the outbox sends what the file holds.

#include <array>
#include <optional>
#include <string>

namespace tavrel {

struct ChipResult;

constexpr std::size_t kChipColumnCount = 27;
using ChipRowValues = std::array<std::optional<std::string>, kChipColumnCount>;

// "row_id, run_id, station, ..." in the order of ChipRowValues.
const std::string& ChipColumnList();
// "?1, ?2, ..." (SQLite) or "$1, $2, ..." (PostgreSQL), as many as the columns.
std::string ChipParameterList(char marker);

// The row's values; texts as valid UTF-8, the UTC time and offset from its local time.
ChipRowValues ChipValues(const ChipResult& row);

// "2026-12-15T10:04:05+01:00" as UTC ("2026-12-15T09:04:05Z") and the offset in minutes
// east of UTC; nothing when the text is no such time.
struct UtcTime {
    std::string text;
    int offsetMinutes = 0;
};
std::optional<UtcTime> UtcFromLocalTime(const std::string& localIso);

}  // namespace tavrel
