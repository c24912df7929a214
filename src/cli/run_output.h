#pragma once
// What a run says on its output: the panel's lines as they are written, each chip's row as
// a JSON line (or, quiet, a plain line) once the reply that ended its step has been handled
// whole, and the summary that ends a JSON run.

#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/message_panel.h"
#include "records/record_sink.h"
#include "run_arguments.h"

namespace tavrel {
struct ChipResult;
struct Totals;
}  // namespace tavrel

namespace tavrel::cli {

// Panel lines to a stream, as text or as JSON lines.
class PanelToStream final : public MessagePanelListener {
public:
    PanelToStream(std::FILE* out, bool json) : out_(out), json_(json) {}
    // Runs before each line is written (a progress line on the terminal is taken away).
    std::function<void()> beforeLine;
    void lineAppended(std::string_view line) override;
    void cleared() override {}

private:
    std::FILE* out_;
    bool json_;
};

// The run's count of its steps and rows.
struct RunSummary {
    // abandoned: steps that ended with no verdict on the chip (its programmer hung up).
    int started = 0, passed = 0, failed = 0, timedOut = 0, interrupted = 0, abandoned = 0;
    int okRows = 0, ngRows = 0;  // every chip with a row: host steps and the programmers' own
};

// The run's own sink: rows wait for the event loop, so each is printed after its step's
// panel lines.
class RunOutput final : public RecordSink {
public:
    // Rows go to out as JSON lines; quiet, to messages as plain lines; else only counted.
    RunOutput(std::FILE* out, std::FILE* messages, const RunOptions& options,
              std::optional<ReadAddressRange> readRange, RunSummary& summary);
    // Runs before each row is printed.
    std::function<void()> beforeRow;

    bool Append(const ChipResult& row) override;
    const std::string& error() const override { return noError_; }
    // Prints the rows still waiting.
    void Flush();

private:
    void Print(const ChipResult& row);

    std::FILE* out_;
    std::FILE* messages_;
    const RunOptions& options_;
    const std::optional<ReadAddressRange> readRange_;
    RunSummary& summary_;
    std::vector<ChipResult> pending_;
    QTimer flush_;
    const std::string noError_;
};

// The last JSON line of a run: its counts, the programmers' own totals, what went wrong
// with the record or the run (null when nothing), and the exit code.
std::string SummaryJson(const RunSummary& summary, const Totals& totals, const std::string& recordError,
                        const std::string& runError, int exitCode);
// The summary of a run refused for its arguments: nothing was touched, so only why.
std::string UsageSummaryJson(const std::string& error);

}  // namespace tavrel::cli
