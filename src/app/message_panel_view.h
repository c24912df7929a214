#pragma once
// Shows the core message panel in InfoMemo: the widget reads the core's lines itself,
// and learns here of every line added and of the panel cleared.

#include "engine/message_panel.h"

namespace tavrel::gui {

class MessageMemo;

class MessagePanelView final : public MessagePanelListener {
public:
    MessagePanelView(MessagePanel& panel, MessageMemo& memo);
    ~MessagePanelView() override;
    void lineAppended(std::string_view line) override;
    void cleared() override;

private:
    MessagePanel& panel_;
    MessageMemo& memo_;
};

}  // namespace tavrel::gui
