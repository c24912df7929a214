/*
 * Turns panel lines, chip rows and run totals into text on the streams. Panel lines are written at
 * once, but Append only queues a row and starts a timer, and Flush later prints the queue in
 * order. Print also counts each row in the RunSummary shared with the caller. Flush must therefore
 * run before SummaryJson, or rows still queued are missing from its ok and ng counts.
 */
#include "run_output.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "engine/station.h"
#include "exit_codes.h"
#include "production_record.h"

namespace tavrel::cli {

namespace {

QJsonValue TextOrNull(const std::string& text) {
    return text.empty() ? QJsonValue() : QJsonValue(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

void PanelToStream::lineAppended(std::string_view line) {
    // An empty std::function throws when called, so the hook is optional.
    if (beforeLine) beforeLine();
    const std::string text = json_ ? PanelLineJson(std::string(line)) : std::string(line);
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

RunOutput::RunOutput(std::FILE* out, std::FILE* messages, const RunOptions& options,
                     std::optional<ReadAddressRange> readRange, RunSummary& summary)
    : out_(out), messages_(messages), options_(options), readRange_(readRange), summary_(summary) {
    // An interval of 0 fires on the next pass of the event loop, after the code that called Append
    // has returned.
    flush_.setSingleShot(true);
    flush_.setInterval(0);
    QObject::connect(&flush_, &QTimer::timeout, [this] { Flush(); });
}

bool RunOutput::Append(const ChipResult& row) {
    pending_.push_back(row);
    // Starting a running timer restarts it, so rows appended in one go share a single Flush.
    flush_.start();
    return true;
}

void RunOutput::Flush() {
    std::vector<ChipResult> rows;
    // Print works on a list of its own: a row appended meanwhile lands in the emptied pending_ and
    // cannot disturb the loop.
    rows.swap(pending_);
    for (const ChipResult& row : rows) Print(row);
}

void RunOutput::Print(const ChipResult& result) {
    if (beforeRow) beforeRow();
    // Counted in every mode, even when neither branch below prints the row.
    ++(result.ok ? summary_.okRows : summary_.ngRows);
    const std::optional<std::uint32_t> address = readRange_ ? std::optional(result.dataAddress) : std::nullopt;
    if (options_.json) {
        std::fprintf(out_, "%s\n", ChipResultJson(result, result.data, address).c_str());
        std::fflush(out_);
    } else if (options_.quiet) {
        // Without the panel's lines, each chip's result is all that is said: its line,
        // and the bytes a read returned (the panel shows them otherwise).
        std::fprintf(messages_, "%d\t%s\t%s\t%s\t%s\n", result.channel, result.port.c_str(), result.operation.c_str(),
                     result.ok ? "OK" : "NG", result.message.c_str());
        for (const std::string& line : DataLines(result.channel, address.value_or(0), result.data))
            std::fprintf(messages_, "%s\n", line.c_str());
        std::fflush(messages_);
    }
}

std::string SummaryJson(const RunSummary& summary, const Totals& totals, const std::string& recordError,
                        const std::string& runError, int exitCode) {
    QJsonObject json;
    json["type"] = "summary";
    json["started"] = summary.started;
    json["passed"] = summary.passed;
    json["failed"] = summary.failed;
    json["timedOut"] = summary.timedOut;
    json["interrupted"] = summary.interrupted;
    json["abandoned"] = summary.abandoned;
    json["ok"] = summary.okRows;
    json["ng"] = summary.ngRows;
    json["programmerOk"] = static_cast<qint64>(totals.okTotal);
    json["programmerNg"] = static_cast<qint64>(totals.ngTotal);
    // Derived from the text, so recordOk is true exactly when recordError is null.
    json["recordOk"] = recordError.empty();
    json["recordError"] = TextOrNull(recordError);
    json["error"] = TextOrNull(runError);
    json["exitCode"] = exitCode;
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// Carries no counts and no recordOk, so a reader must not expect them when exitCode is kExitUsage.
std::string UsageSummaryJson(const std::string& error) {
    QJsonObject json;
    json["type"] = "summary";
    json["error"] = QString::fromStdString(error);
    json["exitCode"] = kExitUsage;
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace tavrel::cli
