/*
 * Ties the memo to the panel's lines and passes its events on; the destructor still uses both, so
 * panel and memo must outlive this object.
 */
#include "message_panel_view.h"

#include "message_memo.h"

namespace tavrel::gui {

MessagePanelView::MessagePanelView(MessagePanel& panel, MessageMemo& memo) : panel_(panel), memo_(memo) {
    memo_.setLines(&panel_.lines());
    panel_.setListener(this);
}

MessagePanelView::~MessagePanelView() {
    panel_.setListener(nullptr);
    memo_.setLines(nullptr);
}

void MessagePanelView::lineAppended(std::string_view) { memo_.lineAppended(); }

void MessagePanelView::cleared() { memo_.linesCleared(); }

}  // namespace tavrel::gui
