#pragma once
// A small line's rows for the trace and report tests: two stations (one in UTC+1, one in
// UTC-8, its name holding a quote), three boxes, two parts, three local days, pieces that
// passed, failed with several statuses or timed out, and rows that are no pieces (a blank
// check, a lone program and verify, a read-id, a chip abandoned, one whose box went away).
// The times are chosen so that local and UTC order, and local and UTC day, differ.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "records/production_record.h"
#include "records/station_database.h"
#include "records/yield_report.h"

namespace tavrel::testing {

inline constexpr std::uint32_t kTracedSerial = 0x100;
inline constexpr const char* kTracedUid = "0123456789ABCDEF01234567";

inline ChipResult HistoryRow(const std::string& rowId, const std::string& time, const std::string& station,
                             const std::string& box, const std::string& part, const std::string& operation,
                             const std::string& outcome, std::optional<int> status,
                             std::optional<std::uint32_t> serial = std::nullopt, const std::string& uid = {}) {
    ChipResult row;
    row.rowId = rowId;
    row.runId = "7a1e0000-0000-4000-8000-000000000000";
    row.time = time;
    row.station = station;
    row.box = box;
    row.boxIdentity = "Tavrel200KCP V2.1";
    row.channel = 1 + static_cast<int>(box.back() - 'A');
    row.port = "/dev/ttyUSB" + std::to_string(row.channel - 1);
    row.part = part;
    row.operation = operation;
    row.outcome = outcome;
    row.ok = outcome == "passed";
    row.status = status;
    row.message = row.ok ? "芯片编程成功" : "failed\twith a tab";
    row.file = "app.hex";
    row.project = "/srv/line.qdx";
    row.operatorName = "Ann Li";
    row.lot = "WO-4711";
    row.serialNumber = serial;
    row.chipUid = uid;
    row.serialInferred = operation == "verify";  // one of the traced chip's rows
    row.elapsedSeconds = 1.25;
    return row;
}

inline std::string HistoryId(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-000000000000", n);
    return text;
}

inline std::vector<ChipResult> LineHistory() {
    const std::string s1 = "S1", s2 = "L3'S2";
    return {
        // pieces
        HistoryRow(HistoryId(1), "2026-12-14T22:00:00+01:00", s1, "boxA", "P", "auto", "passed", 0, kTracedSerial, kTracedUid),
        HistoryRow(HistoryId(2), "2026-12-15T08:00:00+01:00", s1, "boxA", "P", "auto", "failed", 71, 0x101),
        HistoryRow(HistoryId(3), "2026-12-15T08:05:00+01:00", s1, "boxB", "P", "auto", "timed out", std::nullopt, 0x102),
        HistoryRow(HistoryId(4), "2026-12-15T09:00:00+01:00", s1, "boxB", "P", "auto", "failed", 71, 0x103),
        HistoryRow(HistoryId(5), "2026-12-15T09:10:00+01:00", s1, "boxB", "P", "auto", "failed", 11, 0x104),
        HistoryRow(HistoryId(6), "2026-12-15T09:20:00+01:00", s1, "boxB", "P", "auto", "failed", 12, 0x105),
        HistoryRow(HistoryId(7), "2026-12-15T01:00:00-08:00", s2, "boxC", "Q", "standalone", "passed", 0),
        HistoryRow(HistoryId(8), "2026-12-15T23:30:00-08:00", s2, "boxC", "Q", "standalone", "failed", 5),
        // no pieces; the traced chip's later rows among them, in UTC order verify, then program
        HistoryRow(HistoryId(9), "2026-12-15T06:30:00+00:00", s1, "boxA", "P", "program", "passed", 0, kTracedSerial),
        HistoryRow(HistoryId(10), "2026-12-15T07:20:00+01:00", s1, "boxA", "P", "verify", "passed", 0, kTracedSerial),
        // the same instant as the first row: after it by row id, before it by local text
        HistoryRow("ffffffff-0000-4000-8000-000000000000", "2026-12-14T21:00:00+00:00", s1, "boxA", "P", "read-id",
                   "passed", 0, std::nullopt, kTracedUid),
        HistoryRow(HistoryId(12), "2026-12-15T10:00:00+01:00", s1, "boxA", "P", "blank", "failed", 3),
        HistoryRow(HistoryId(13), "2026-12-15T10:05:00+01:00", s1, "boxA", "P", "auto", "abandoned", std::nullopt, 0x106),
        HistoryRow(HistoryId(14), "2026-12-15T10:06:00+01:00", s1, "boxB", "P", "auto", "programmer gone", std::nullopt),
    };
}

// The small line's rows written into a new station file at PATH.
inline bool WriteLineHistory(const std::string& path, std::string& error) {
    StationDatabase station;
    if (!station.Open(path, error)) return false;
    for (const ChipResult& row : LineHistory())
        if (!station.Append(row, {}, error)) return false;
    return true;
}

// A report as one line per group: "KEY|KEY chips/passed/failed [status:count ...]".
inline std::string ReportText(const std::vector<YieldGroup>& groups) {
    std::ostringstream text;
    for (const YieldGroup& group : groups) {
        std::string keys;
        for (const std::string& key : group.keys) keys += (keys.empty() ? "" : "|") + key;
        text << (keys.empty() ? "all" : keys) << ' ' << group.chips << '/' << group.passed << '/' << group.failed << " [";
        for (std::size_t i = 0; i < group.topFailures.size(); ++i)
            text << (i ? " " : "") << (group.topFailures[i].status ? std::to_string(*group.topFailures[i].status) : "none")
                 << ':' << group.topFailures[i].count;
        text << "]\n";
    }
    return text.str();
}

}  // namespace tavrel::testing
