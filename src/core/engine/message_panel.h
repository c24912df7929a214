#pragma once
// The operator's running record (InfoMemo): time-stamped lines, appended at the end and
// never edited in place. The log files are copies of these lines.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform.h"
#include "engine/panel_lines.h"

namespace tavrel {

class MessagePanelListener {
public:
    virtual ~MessagePanelListener() = default;
    virtual void lineAppended(std::string_view line) = 0;
    virtual void cleared() = 0;
};

class MessagePanel {
public:
    explicit MessagePanel(const Clock& clock) : clock_(clock) {}

    // "> " + long time + " " + message.
    void AddMessageLine(const std::string& message);
    // A line exactly as given: empty separators, totals lines, channel lines.
    void AddLine(std::string_view line);
    void AddEmptyLine() { AddLine({}); }
    void Clear();

    const PanelLines& lines() const { return lines_; }
    std::size_t lineCount() const { return lines_.size(); }
    std::string TimeStamp() const { return "> " + clock_.longTime(); }

    void setListener(MessagePanelListener* listener) { listener_ = listener; }

private:
    const Clock& clock_;
    PanelLines lines_;
    MessagePanelListener* listener_ = nullptr;
};

}  // namespace tavrel
