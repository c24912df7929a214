/*
 * Changes the stored lines first, then tells the listener, if one is set, handing it the line as
 * stored.
 */
#include "engine/message_panel.h"

namespace tavrel {

void MessagePanel::AddMessageLine(const std::string& message) {
    AddLine(TimeStamp() + " " + message);
}

void MessagePanel::AddLine(std::string_view line) {
    lines_.push_back(line);
    if (listener_) listener_->lineAppended(lines_.back());
}

void MessagePanel::Clear() {
    lines_.clear();
    if (listener_) listener_->cleared();
}

}  // namespace tavrel
