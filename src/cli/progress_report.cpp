/*
 * Watches a station's channels and tells how far the running ones have come. Each Sample()
 * compares every channel with what was seen the time before, sends a JSON event for each running
 * one that changed, and redraws a single terminal line for all of them together. The line is
 * fitted to the terminal's width by trying shorter and shorter forms. Other output to the same
 * terminal should be preceded by ClearLine(), after which the next sample draws the line again.
 */
#include "progress_report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QJsonDocument>
#include <QJsonObject>

#include "engine/station.h"

namespace tavrel::cli {

namespace {

// Channel 1 at 40% of "Erase" and channel 2 at 5% of "Verify" read "CH1 Erase 40% | CH2 Verify 5%"
// in full, "CH1 40% | CH2 5%" without steps, and "1:40% 2:5%" without words.
std::string JoinProgress(const std::vector<ChannelProgress>& running, bool steps, bool words) {
    std::string line;
    for (const ChannelProgress& entry : running) {
        if (!line.empty()) line += words ? " | " : " ";
        line += words ? "CH" + std::to_string(entry.channel) + " " : std::to_string(entry.channel) + ":";
        if (steps) line += entry.step + " ";
        line += std::to_string(entry.percent) + "%";
    }
    return line;
}

// UTF-8 text cut to at most `columns` characters (a step's Chinese name takes two
// columns a character; counted as two each, it never overflows).
std::string CutToColumns(const std::string& text, int columns) {
    int used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells how many bytes the character has, so the cut falls between
        // characters. With 5 columns, "ab" and two three-byte characters use 2, then 4, and the
        // next would need 6: the text ends after byte 5.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const int width = lead < 0x80 ? 1 : 2;
        if (used + width > columns) break;
        used += width;
        at += length;
    }
    return text.substr(0, at);
}

// Counts widths by the same rule as CutToColumns; the two must agree, or a line judged too long
// could be cut to the wrong length.
int DisplayColumns(const std::string& text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        columns += lead < 0x80 ? 1 : 2;
        at += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
    return columns;
}

}  // namespace

std::string FitProgressLine(const std::vector<ChannelProgress>& running, int columns) {
    // Besides having nothing to show, an empty list would make running.size() - 1 below wrap round
    // to a huge number.
    if (running.empty()) return {};
    const int room = std::max(columns - 1, 1);
    for (const auto& [steps, words] : {std::pair{true, true}, std::pair{false, true}, std::pair{false, false}}) {
        std::string line = JoinProgress(running, steps, words);
        if (DisplayColumns(line) <= room) return line;
    }
    // The channels that fit, and how many more run.
    for (std::size_t shown = running.size() - 1; shown > 0; --shown) {
        // All channels in the shortest form were too wide, so at least one is dropped: with 8
        // running and 3 shown the line ends in " +5". A single running channel skips this loop.
        const std::vector<ChannelProgress> first(running.begin(), running.begin() + static_cast<long>(shown));
        const std::string line = JoinProgress(first, false, false) + " +" + std::to_string(running.size() - shown);
        if (DisplayColumns(line) <= room) return line;
    }
    // Reached when not even one channel with its count fits, or the only one is too wide.
    return CutToColumns(JoinProgress(running, false, false), room);
}

int TerminalColumns(std::FILE* terminal) {
    winsize size{};
    // A terminal can answer with a width of 0, which counts as no answer.
    if (terminal && ::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        // Text that is no number gives 0 and falls through to the default.
        const int value = std::atoi(columns);
        if (value > 0) return value;
    }
    return 80;
}

ProgressReport::ProgressReport(const Station& station, std::FILE* terminal, std::FILE* json)
    : station_(station), terminal_(terminal), json_(json) {}

void ProgressReport::Sample() {
    std::vector<ChannelProgress> running;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const ProgrammerChannel& channel = station_.channels[ch];
        const ChannelBar& bar = channel.bar;
        Shown now;
        now.running = channel.busy && bar.state() == GaugeState::Running;
        if (now.running) {
            now.step = bar.step();
            now.percent = bar.percent();
            running.push_back({ch + 1, now.step, now.percent});
        }
        Shown& before = shown_[ch];
        // A channel that starts again is told even at the same step and percent, because its stop
        // was stored as not running. The stop itself sends no event.
        if (now.running && (!before.running || now.step != before.step || now.percent != before.percent))
            EmitJson(ch, now);
        before = now;
    }
    // Comes after the loop so that JSON events go out without a terminal too.
    if (!terminal_) return;
    if (running.empty()) {
        ClearLine();
        return;
    }
    // Asked each time: the terminal may have been resized since.
    const std::string line = FitProgressLine(running, TerminalColumns(terminal_));
    // The text alone is not enough to skip drawing: after ClearLine() the same line has to be
    // drawn anew.
    if (lineShown_ && line == lastLine_) return;
    // Carriage return and erase to the end of the line: the line is redrawn in place.
    std::fprintf(terminal_, "\r%s\033[K", line.c_str());
    std::fflush(terminal_);
    lineShown_ = true;
    lastLine_ = line;
}

void ProgressReport::ClearLine() {
    if (!terminal_ || !lineShown_) return;
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
    lineShown_ = false;
}

void ProgressReport::EmitJson(int channel, const Shown& now) {
    if (!json_) return;
    QJsonObject event;
    event["type"] = "progress";
    event["channel"] = channel + 1;
    event["port"] = QString::fromStdString(station_.channels[channel].portName);
    event["step"] = QString::fromStdString(now.step);
    event["percent"] = now.percent;
    std::fprintf(json_, "%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    // Flushed per event, since a pipe or file is otherwise buffered and a reader would get the
    // progress late.
    std::fflush(json_);
}

}  // namespace tavrel::cli
