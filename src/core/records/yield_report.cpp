/*
 * Counts programmed pieces in the chips table and folds them into yield figures per group.
 * ReadTimeBound turns typed text into a bound, YieldStatement and YieldParameters turn a query
 * into one SQL aggregate and its values, and YieldReport runs that and sums the rows. Two orders
 * are held by position alone and must change on both sides together: the columns run keys, passed
 * flag, status, count; the bounds run since, then until.
 */
#include "records/yield_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "records/calendar_time.h"

namespace tavrel {
namespace {

// The rows a piece's: the engine's automatic sequence and a box's own chip, with a verdict.
constexpr const char* kPieces =
    "operation IN ('auto', 'standalone') AND outcome IN ('passed', 'failed', 'timed out')";

const char* KeyColumn(ReportKey key) {
    switch (key) {
    case ReportKey::Station: return "station";
    case ReportKey::Box: return "box";
    case ReportKey::Part: return "part";
    // The date of the row's local time, as the station's clock and shift saw it.
    case ReportKey::Day: return "substr(local_time, 1, 10)";
    }
    return "station";
}

// "Z", "+01:00", "-05:30": minutes east of UTC.
std::optional<int> OffsetMinutes(const std::string& text) {
    if (text == "Z" || text == "z") return 0;
    // The count %n stores must be 5 in a text of 6, so "+1:000" is refused: only 4 characters
    // after the sign are read.
    int hours = 0, minutes = 0, used = 0;
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') ||
        std::sscanf(text.c_str() + 1, "%2d:%2d%n", &hours, &minutes, &used) != 2 || used != 5 || hours > 14 ||
        minutes > 59)
        return std::nullopt;
    return (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// Checks the length before it looks, so ReadBound can index the next separator once the digits
// before it have passed.
bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    return std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from + count),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

int Field(const std::string& text, std::size_t from, std::size_t count) {
    return std::atoi(text.substr(from, count).c_str());
}

std::optional<TimeBound> ReadBound(const std::string& text) {
    // YYYY-MM-DD
    if (!AllDigits(text, 0, 4) || text[4] != '-' || !AllDigits(text, 5, 2) || text[7] != '-' || !AllDigits(text, 8, 2))
        return std::nullopt;
    const int year = Field(text, 0, 4), month = Field(text, 5, 2), day = Field(text, 8, 2);
    if (text.size() == 10) {
        // The seconds are not kept, only whether the date has any: the text itself is what gets
        // compared with the row's local date.
        if (!CalendarSeconds(year, month, day, 0, 0, 0)) return std::nullopt;
        return TimeBound{TimeBound::Kind::LocalDate, text};
    }
    // then T or a space, HH:MM, :SS if given, and Z or the offset
    if ((text[10] != 'T' && text[10] != ' ') || !AllDigits(text, 11, 2) || text.size() < 16 || text[13] != ':' ||
        !AllDigits(text, 14, 2))
        return std::nullopt;
    std::size_t at = 16;
    int second = 0;
    if (text.size() > at && text[at] == ':') {
        if (!AllDigits(text, at + 1, 2)) return std::nullopt;
        second = Field(text, at + 1, 2);
        at += 3;
    }
    // All that is left must be the zone: with none given the rest is empty, OffsetMinutes refuses
    // it and so the whole text is refused.
    const auto offset = OffsetMinutes(text.substr(at));
    const auto seconds = CalendarSeconds(year, month, day, Field(text, 11, 2), Field(text, 14, 2), second);
    if (!offset || !seconds) return std::nullopt;
    // Local time is UTC plus the offset, so the offset comes off: 14:00 at +08:00 is 480 minutes,
    // less 28800 seconds, giving 06:00Z.
    return TimeBound{TimeBound::Kind::Instant, UtcText(*seconds - *offset * 60)};
}

// One bound's condition, its parameter numbered `number`.
std::string BoundCondition(const ChipsSource& source, const TimeBound& bound, bool since, int number) {
    const std::string parameter = source.Parameter(number);
    // A date as until takes in its whole day, hence <=; an instant stays out with <, so a report
    // until an instant and one since it share no row.
    if (bound.kind == TimeBound::Kind::LocalDate)
        return std::string(KeyColumn(ReportKey::Day)) + (since ? " >= " : " <= ") + parameter;
    // The file's UTC times are text of one width; the server's are timestamps.
    return std::string("utc_time") + (since ? " >= " : " < ") + parameter + (source.postgres() ? "::timestamptz" : "");
}

bool FailsBefore(const StatusCount& a, const StatusCount& b) {
    if (a.count != b.count) return a.count > b.count;
    // An empty optional sorts below a filled one, so without this line failures with no status
    // would come first among equal counts.
    if (a.status.has_value() != b.status.has_value()) return a.status.has_value();
    return a.status < b.status;
}

}  // namespace

std::optional<ReportKey> ReportKeyNamed(const std::string& word) {
    // A new key has to join this list too, or its word is not recognised.
    for (const ReportKey key : {ReportKey::Station, ReportKey::Box, ReportKey::Part, ReportKey::Day})
        if (word == ReportKeyName(key)) return key;
    return std::nullopt;
}

const char* ReportKeyName(ReportKey key) {
    switch (key) {
    case ReportKey::Station: return "station";
    case ReportKey::Box: return "box";
    case ReportKey::Part: return "part";
    case ReportKey::Day: return "day";
    }
    return "station";
}

std::optional<TimeBound> ReadTimeBound(const std::string& text, std::string& error) {
    if (auto bound = ReadBound(text)) return bound;
    error = "\"" + text + "\" is no time: give a date (2026-12-15, the station's own day) or a date and time "
            "with Z or an offset (2026-12-15T06:00Z, 2026-12-15T14:00:00+08:00)";
    return std::nullopt;
}

std::vector<std::string> YieldParameters(const ReportQuery& query) {
    std::vector<std::string> parameters;
    if (query.since) parameters.push_back(query.since->text);
    if (query.until) parameters.push_back(query.until->text);
    return parameters;
}

std::string YieldStatement(const ChipsSource& source, const ReportQuery& query) {
    // One row per group, status and verdict: the groups' totals and their failures' top
    // statuses are summed from it, the same on both engines.
    std::string columns, positions;
    // Grouping is by column position: two keys give 1, 2, then 3 for the flag and 4 for the
    // status; no keys give 1, 2.
    int position = 0;
    for (const ReportKey key : query.keys) {
        columns += std::string(KeyColumn(key)) + ", ";
        positions += std::to_string(++position) + ", ";
    }
    std::string where = kPieces;
    // Numbers count only the bounds given: until alone is parameter 1, as in YieldParameters.
    int parameter = 0;
    if (query.since) where += " AND " + BoundCondition(source, *query.since, true, ++parameter);
    if (query.until) where += " AND " + BoundCondition(source, *query.until, false, ++parameter);
    return "SELECT " + columns + "CASE WHEN outcome = 'passed' THEN 1 ELSE 0 END, status, count(*) FROM chips WHERE " +
           where + " GROUP BY " + positions + std::to_string(position + 1) + ", " + std::to_string(position + 2);
}

std::optional<std::vector<YieldGroup>> YieldReport(const ChipsSource& source, const ReportQuery& query,
                                                   std::string& error) {
    const std::size_t keys = query.keys.size();
    const auto rows = QueryRows(source, YieldStatement(source, query), YieldParameters(query),
                                static_cast<int>(keys + 3), error);
    if (!rows) return std::nullopt;
    std::map<std::vector<std::string>, YieldGroup> groups;
    std::map<std::vector<std::string>, std::vector<StatusCount>> failures;
    // Without keys the total exists before any row is read, so an empty result still reports one
    // group of zeros.
    if (keys == 0) groups[{}];
    // Rows (passed, 90), (failed, status 4, 6) and (failed, no status, 4) of one key add up to 100
    // chips, 90 passed, 10 failed.
    for (const TextRow& row : *rows) {
        std::vector<std::string> key;
        for (std::size_t k = 0; k < keys; ++k) key.push_back(row[k].value_or(std::string()));
        YieldGroup& group = groups[key];
        group.keys = key;
        const bool passed = row[keys].value_or("0") == "1";
        const std::int64_t count = std::strtoll(row[keys + 2].value_or("0").c_str(), nullptr, 10);
        group.chips += count;
        (passed ? group.passed : group.failed) += count;
        if (passed) continue;
        std::optional<int> status;
        if (row[keys + 1]) status = std::atoi(row[keys + 1]->c_str());
        failures[key].push_back({status, count});
    }
    std::vector<YieldGroup> report;
    for (auto& [key, group] : groups) {
        std::vector<StatusCount>& statuses = failures[key];
        std::sort(statuses.begin(), statuses.end(), FailsBefore);
        // Cut only after sorting: counts 2, 9, 5, 7 leave 9, 7, 5.
        if (statuses.size() > kTopFailures) statuses.resize(kTopFailures);
        group.topFailures = statuses;
        report.push_back(std::move(group));
    }
    return report;
}

}  // namespace tavrel
