#pragma once
// Draws the core message panel into InfoMemo, one text block per panel line.

#include "shell/message_panel.h"

class QPlainTextEdit;

namespace tavrel::gui {

class MessagePanelView final : public MessagePanelListener {
public:
    MessagePanelView(MessagePanel& panel, QPlainTextEdit& memo);
    ~MessagePanelView() override;
    void lineAppended(const std::string& line) override;
    void cleared() override;

private:
    MessagePanel& panel_;
    QPlainTextEdit& memo_;
    std::size_t shownLines_ = 0;
};

}  // namespace tavrel::gui
