#pragma once
// While a run's steps go on: each running channel's step and percent, as one line kept
// up to date on a terminal, and as {"type":"progress",...} JSON lines for a line system.

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

namespace tavrel {
class Station;
}

namespace tavrel::cli {

struct ChannelProgress {
    int channel = 0;  // 1..8
    std::string step;
    int percent = 0;
};

// The terminal line for the running channels, within `columns` (its last column left
// free, where a terminal would wrap): the steps' names are dropped first, then the
// words, then the last channels (" +N" says how many more run).
std::string FitProgressLine(const std::vector<ChannelProgress>& running, int columns);
// The width of the terminal behind the stream: asked of it, else $COLUMNS, else 80.
int TerminalColumns(std::FILE* terminal);

class ProgressReport {
public:
    // terminal: where the line is drawn (null: none); json: where the events go (null: none).
    ProgressReport(const Station& station, std::FILE* terminal, std::FILE* json);
    // Called a few times a second: what changed since the last call is told.
    void Sample();
    // Takes the terminal line away so other output starts on a clean line.
    void ClearLine();

private:
    struct Shown {
        bool running = false;
        std::string step;
        int percent = -1;
    };
    void EmitJson(int channel, const Shown& now);

    const Station& station_;
    std::FILE* terminal_;
    std::FILE* json_;
    bool lineShown_ = false;
    std::string lastLine_;  // what the terminal line shows now
    std::array<Shown, kChannelCount> shown_{};
};

}  // namespace tavrel::cli
