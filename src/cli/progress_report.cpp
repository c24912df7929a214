#include "progress_report.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "shell/app.h"

namespace tavrel::cli {

ProgressReport::ProgressReport(const App& app, std::FILE* terminal, std::FILE* json)
    : app_(app), terminal_(terminal), json_(json) {}

void ProgressReport::Sample() {
    std::string line;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const ProgrammerChannel& channel = app_.channels[ch];
        const Gauge& gauge = *channel.gauge;
        Shown now;
        now.running = channel.busy && gauge.state() == GaugeState::Running;
        if (now.running) {
            now.step = gauge.step();
            now.percent = gauge.percent();
            if (!line.empty()) line += " | ";
            line += "CH" + std::to_string(ch + 1) + " " + now.step + " " + std::to_string(now.percent) + "%";
        }
        Shown& before = shown_[ch];
        if (now.running && (!before.running || now.step != before.step || now.percent != before.percent))
            EmitJson(ch, now);
        before = now;
    }
    if (!terminal_) return;
    if (line.empty()) {
        ClearLine();
        return;
    }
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
    event["port"] = QString::fromStdString(app_.channels[channel].portName);
    event["step"] = QString::fromStdString(now.step);
    event["percent"] = now.percent;
    std::fprintf(json_, "%s\n", QJsonDocument(event).toJson(QJsonDocument::Compact).constData());
    std::fflush(json_);
}

}  // namespace tavrel::cli
