/*
 * Reports the yield of chips by the keys the user chose. The options are first turned into a
 * query, then the database is opened, the groups are fetched in one call, and one of three
 * printers writes them as a table, CSV or JSON lines. All three take the yield from the same
 * integer calculation, so they agree to the last digit. A group's key values stand in the order of
 * the query's keys, and the printers rely on that to match values to headings.
 */
#include "report_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>

#include "chips_database.h"
#include "exit_codes.h"
#include "records/production_record.h"
#include "records/yield_report.h"
#include "text/text_format.h"

namespace tavrel::cli {
namespace {

// Passed of the chips in tenths of a percent, rounded; nothing without chips.
std::optional<std::int64_t> YieldTenths(const YieldGroup& group) {
    // Keeps the division below from dividing by zero; each printer has its own way to show the
    // missing yield.
    if (group.chips == 0) return std::nullopt;
    // Adding half the divisor before an integer division rounds to the nearest: 2 passed of 3 is
    // (4000 + 3) / 6 = 667, that is 66.7 percent.
    return (group.passed * 2000 + group.chips) / (2 * group.chips);
}

// "75.0", made of integers: whatever the locale says of a decimal point.
std::string YieldPercent(const YieldGroup& group) {
    const auto tenths = YieldTenths(group);
    // 5 tenths give "0.5" and 1000 give "100.0". Without chips the text is empty: CSV leaves the
    // field so, the table puts "-".
    return tenths ? std::to_string(*tenths / 10) + "." + std::to_string(*tenths % 10) : std::string();
}

std::string StatusText(const StatusCount& failure) {
    // A failure without a status reads "none", so it is not mistaken for status 0.
    return failure.status ? std::to_string(*failure.status) : std::string("none");
}

std::string TopFailuresText(const YieldGroup& group) {
    std::string text;
    for (const StatusCount& failure : group.topFailures)
        text += (text.empty() ? "" : ", ") + StatusText(failure) + ":" + std::to_string(failure.count);
    return text;
}

// Characters, not bytes: a station's name may be any UTF-8.
std::size_t Width(const std::string& text) {
    // UTF-8 continuation bytes have the top bits 10 and are passed over, leaving one count per
    // character: a two-byte letter counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Stops at the first option that cannot be used, with the reason in `problem`; on success the
// caller gets a complete query.
std::optional<ReportQuery> ReadQuery(const ReportOptions& options, std::string& problem) {
    ReportQuery query;
    for (const std::string& word : options.by) {
        const std::optional<ReportKey> key = ReportKeyNamed(word);
        if (!key) {
            problem = "--by takes station, box, part or day, not \"" + word + "\"";
            return std::nullopt;
        }
        if (std::find(query.keys.begin(), query.keys.end(), *key) != query.keys.end()) {
            problem = "--by " + word + " is given twice";
            return std::nullopt;
        }
        // The order of the words is kept, and becomes the order of the key columns.
        query.keys.push_back(*key);
    }
    // The assignment inside the condition is intended: the bound is read only when the option was
    // given, and an empty result means it could not be read. ReadTimeBound leaves its reason in
    // `problem`, which then gets the option's name in front.
    if (!options.since.empty() && !(query.since = ReadTimeBound(options.since, problem))) {
        problem = "--since: " + problem;
        return std::nullopt;
    }
    if (!options.until.empty() && !(query.until = ReadTimeBound(options.until, problem))) {
        problem = "--until: " + problem;
        return std::nullopt;
    }
    return query;
}

// Every cell is made before the first line is printed, because a column's width depends on its
// longest cell, heading included.
void PrintTable(const ReportQuery& query, const std::vector<YieldGroup>& groups, std::FILE* out) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> header;
    for (const ReportKey key : query.keys) header.push_back(ReportKeyName(key));
    // Without keys the row would have no label, so a "total" column is added here and "all" in the
    // row below; both are needed to keep heading and row equally long.
    if (query.keys.empty()) header.push_back("total");
    for (const char* title : {"chips", "passed", "failed", "yield%", "top failures (status:count)"}) header.push_back(title);
    lines.push_back(header);
    for (const YieldGroup& group : groups) {
        std::vector<std::string> line;
        for (const std::string& key : group.keys) line.push_back(OneLine(key));
        if (query.keys.empty()) line.push_back("all");
        const std::string yield = YieldPercent(group);
        for (const std::string& value : {std::to_string(group.chips), std::to_string(group.passed),
                                         std::to_string(group.failed), yield.empty() ? std::string("-") : yield,
                                         TopFailuresText(group)})
            line.push_back(value);
        lines.push_back(line);
    }
    // One width per heading, so a line may not have more cells than the header: each group must
    // bring just one value per query key.
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& line : lines)
        for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], Width(line[c]));
    // The counts and the yield right-aligned, the names and the failures left.
    const std::size_t firstNumber = header.size() - 5, lastNumber = header.size() - 2;
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            // Cannot go below zero, as the column's width is the largest of these same widths.
            const std::string pad(widths[c] - Width(line[c]), ' ');
            // The last five columns are fixed. With one key there are six, so columns 1 to 4,
            // chips to yield, are right-aligned, while column 0 and the failures in column 5 are
            // left-aligned.
            const bool number = c >= firstNumber && c <= lastNumber;
            text += (c ? "  " : "") + (number ? pad + line[c] : line[c] + pad);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::fprintf(out, "%s\n", text.c_str());
    }
}

// Without keys the lines start at the chips column, with no label as the table has. The header is
// written even when there are no groups.
void PrintCsv(const ReportQuery& query, const std::vector<YieldGroup>& groups, std::FILE* out) {
    std::string header;
    for (const ReportKey key : query.keys) header += std::string(ReportKeyName(key)) + ",";
    header += "chips,passed,failed,yield_percent";
    for (std::size_t i = 1; i <= kTopFailures; ++i)
        header += ",top" + std::to_string(i) + "_status,top" + std::to_string(i) + "_count";
    std::fprintf(out, "%s\r\n", header.c_str());
    for (const YieldGroup& group : groups) {
        std::string line;
        for (const std::string& key : group.keys) line += CsvField(ValidUtf8(key)) + ",";
        line += std::to_string(group.chips) + "," + std::to_string(group.passed) + "," + std::to_string(group.failed) +
                "," + YieldPercent(group);
        // Always writes kTopFailures pairs, as the header does: a group with fewer failures gets
        // two empty fields for each missing one, so the columns stay in line.
        for (std::size_t i = 0; i < kTopFailures; ++i) {
            if (i < group.topFailures.size())
                line += "," + StatusText(group.topFailures[i]) + "," + std::to_string(group.topFailures[i].count);
            else
                line += ",,";
        }
        std::fprintf(out, "%s\r\n", line.c_str());
    }
}

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Writes one object per line with no array around them, so a reader can take them singly; no
// groups means no output.
void PrintJson(const ReportQuery& query, const std::vector<YieldGroup>& groups, std::FILE* out) {
    for (const YieldGroup& group : groups) {
        QJsonObject json;
        for (std::size_t k = 0; k < query.keys.size(); ++k) json[ReportKeyName(query.keys[k])] = Utf8(group.keys[k]);
        json["chips"] = static_cast<qint64>(group.chips);
        json["passed"] = static_cast<qint64>(group.passed);
        json["failed"] = static_cast<qint64>(group.failed);
        const auto tenths = YieldTenths(group);
        // The yield was already rounded to tenths, so 667 becomes 66.7 here; null stands for a
        // group without chips.
        json["yieldPercent"] = tenths ? QJsonValue(static_cast<double>(*tenths) / 10.0) : QJsonValue();
        QJsonArray failures;
        for (const StatusCount& failure : group.topFailures)
            failures.append(QJsonObject{{"status", failure.status ? QJsonValue(*failure.status) : QJsonValue()},
                                        {"count", static_cast<qint64>(failure.count)}});
        json["topFailures"] = failures;
        std::fprintf(out, "%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString().c_str());
    }
}

}  // namespace

int RunReportCommand(const ReportOptions& options, std::FILE* out) {
    std::string problem;
    // Done before the database is opened, so a mistyped option is reported as a usage error
    // whatever state the database is in.
    const std::optional<ReportQuery> query = ReadQuery(options, problem);
    if (!query) return UsageError("report: " + problem);
    ChipsDatabase database;
    // The code from Open is passed on unchanged, so the command ends with the database's own
    // reason for failing.
    if (const int code = database.Open(options.database, "report"); code != kExitOk) return code;
    const auto groups = YieldReport(database.source(), *query, problem);
    if (!groups) return CommandFailed("report", database.name() + ": " + problem, kExitSetup);
    // JSON comes first: with both flags set, the CSV flag has no effect.
    if (options.json) PrintJson(*query, *groups, out);
    else if (options.csv) PrintCsv(*query, *groups, out);
    else PrintTable(*query, *groups, out);
    // A report without any groups is a success too.
    return kExitOk;
}

}  // namespace tavrel::cli
