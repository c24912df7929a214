/*
 * Turns a chip's row into the text values a database takes, with the column names and parameter
 * markers to match. They share one column order, so a new column must go in the same place in
 * kColumns, in ChipValues and in the Column enum that reads rows back, and be counted in
 * kChipColumnCount. The UTC columns are worked out from the row's local time and its offset.
 */
#include "records/chip_row_values.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "records/calendar_time.h"
#include "records/production_record.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// Too many names fail to compile, but too few leave null pointers at the end, which ChipColumnList
// would try to read as text.
constexpr std::array<const char*, kChipColumnCount> kColumns = {
    "row_id", "run_id",   "station",        "box",        "box_identity", "channel",   "port",
    "operation", "result", "outcome",       "status",     "message",      "part",      "project",
    "file",   "file_checksum", "chip_crc",  "chip_acc",   "serial_number", "serial_inferred", "chip_uid",
    "operator", "lot",    "local_time",     "utc_time",   "utc_offset_minutes", "elapsed_s"};

// A row whose time cannot be read (none, or written by hand) is placed at now.
UtcTime UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of UTC: 3600 becomes 60 minutes.
    return {UtcText(now), static_cast<int>(local.tm_gmtoff / 60)};
}

// Empty text becomes NULL here, while `text` in ChipValues keeps it as an empty string.
std::optional<std::string> Nonempty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return ValidUtf8(text);
}

}  // namespace

const std::string& ChipColumnList() {
    static const std::string list = [] {
        std::string text;
        for (const char* column : kColumns) text += (text.empty() ? "" : ", ") + std::string(column);
        return text;
    }();
    return list;
}

std::string ChipParameterList(char marker) {
    std::string text;
    for (std::size_t i = 1; i <= kChipColumnCount; ++i) text += (i > 1 ? ", " : "") + std::string(1, marker) + std::to_string(i);
    return text;
}

std::optional<UtcTime> UtcFromLocalTime(const std::string& localIso) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
    char sign = 0;
    int used = 0;
    // %n is not counted among the 9 results; it gives the number of characters read, and comparing
    // that with the size rejects trailing text.
    if (std::sscanf(localIso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &sign, &offsetHours, &offsetMinutes, &used) != 9 ||
        static_cast<std::size_t>(used) != localIso.size() || (sign != '+' && sign != '-') || second > 60 || offsetHours > 14 ||
        offsetMinutes > 59)
        return std::nullopt;
    // A leap second's row is kept at the second before it.
    const std::optional<std::time_t> seconds = CalendarSeconds(year, month, day, hour, minute, std::min(second, 59));
    if (!seconds) return std::nullopt;
    // The sign covers hours and minutes together: -03:30 is -(3 * 60 + 30) = -210. The fields were
    // first read as if they were UTC, so subtracting the offset gives the true instant:
    // 2026-01-01T00:30:00+02:00 becomes 2025-12-31T22:30:00Z.
    const int offset = (sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
    return UtcTime{UtcText(*seconds - offset * 60), offset};
}

ChipRowValues ChipValues(const ChipResult& row) {
    // Only utc_time and utc_offset_minutes fall back to now; local_time keeps the row's own text
    // even when it cannot be read.
    const UtcTime utc = UtcFromLocalTime(row.time).value_or(UtcNow());
    const auto text = [](const std::string& value) { return std::optional<std::string>(ValidUtf8(value)); };
    const auto number = [](auto value) { return std::optional<std::string>(std::to_string(value)); };
    return {text(row.rowId),
            text(row.runId),
            text(row.station),
            text(row.box),
            text(row.boxIdentity),
            number(row.channel),
            text(row.port),
            text(row.operation),
            text(row.ok ? "OK" : "NG"),
            text(row.outcome),
            row.status ? number(*row.status) : std::nullopt,
            text(row.message),
            text(row.part),
            text(row.project),
            text(row.file),
            number(row.fileChecksum),
            number(row.chipCrc),
            number(row.chipAcc),
            row.serialNumber ? number(*row.serialNumber) : std::nullopt,
            text(row.serialInferred ? "1" : "0"),
            Nonempty(row.chipUid),
            text(row.operatorName),
            text(row.lot),
            text(row.time),
            text(utc.text),
            number(utc.offsetMinutes),
            text(Seconds(row.elapsedSeconds))};
}

}  // namespace tavrel
