#include "message_panel_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace tavrel::gui {

MessagePanelView::MessagePanelView(MessagePanel& panel, QPlainTextEdit& memo) : panel_(panel), memo_(memo) {
    memo_.clear();
    for (const std::string& line : panel_.lines()) lineAppended(line);
    panel_.setListener(this);
}

MessagePanelView::~MessagePanelView() { panel_.setListener(nullptr); }

// QPlainTextEdit::appendPlainText folds an empty first line into the next one; the
// panel's first line is often empty, so blocks are inserted by hand.
void MessagePanelView::lineAppended(const std::string& line) {
    QTextCursor cursor(memo_.document());
    cursor.movePosition(QTextCursor::End);
    if (shownLines_ > 0) cursor.insertBlock();
    cursor.insertText(QString::fromStdString(line));
    ++shownLines_;
    QScrollBar* bar = memo_.verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MessagePanelView::cleared() {
    memo_.clear();
    shownLines_ = 0;
}

}  // namespace tavrel::gui
