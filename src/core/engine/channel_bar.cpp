/*
 * Turns progress within one step into the percent of a whole command, and keeps the words and
 * state shown with it. A command opens with beginCommand; showStep then gives each step its band,
 * and setProgress or setMaximum moves the percent inside that band through followProgress. Once a
 * verdict or idle call has ended the Running state, progress still moves the fill but no longer
 * touches percent or text.
 */
#include "engine/channel_bar.h"

#include <algorithm>

namespace tavrel {

void ChannelBar::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    changed();
}

void ChannelBar::setMaximum(int maximum) {
    if (maximum_ == maximum) return;
    maximum_ = maximum;
    // A smaller maximum pulls the progress down with it: 80 of 100 becomes 50 of 50.
    progress_ = std::min(progress_, maximum_);
    followProgress();
    changed();
}

void ChannelBar::setProgress(int progress) {
    progress = std::clamp(progress, 0, maximum_);
    if (progress_ == progress) return;
    progress_ = progress;
    followProgress();
    changed();
}

void ChannelBar::setColor(GaugeColor color) {
    if (color_ == color) return;
    color_ = color;
    changed();
}

// The one way back to 0 between two running steps, as followProgress only raises the percent. The
// watcher hears nothing until the showStep that follows.
void ChannelBar::beginCommand() {
    percent_ = 0;
    bandFrom_ = 0;
    bandTo_ = 100;
}

void ChannelBar::showStep(const std::string& step, int bandFrom, int bandTo) {
    step_ = step;
    bandFrom_ = std::clamp(bandFrom, 0, 100);
    bandTo_ = std::clamp(bandTo, bandFrom_, 100);
    // Running has to be set before followProgress, which otherwise returns without writing the new
    // step's text.
    state_ = GaugeState::Running;
    reason_.clear();
    followProgress();
    changed();
}

void ChannelBar::showPassed() {
    percent_ = 100;
    setDisplay(GaugeState::Passed, "PASS");
}

void ChannelBar::showFailed(const std::string& reason) { setDisplay(GaugeState::Failed, "FAIL " + reason, reason); }

void ChannelBar::showAbandoned(const std::string& reason) {
    setDisplay(GaugeState::Abandoned, "ABANDONED " + reason, reason);
}

void ChannelBar::showAbsent(const std::string& reason) {
    progress_ = 0;
    percent_ = 0;
    setDisplay(GaugeState::Absent, reason, reason);
}

void ChannelBar::showIdle() {
    percent_ = 0;
    setDisplay(GaugeState::Idle, {});
}

void ChannelBar::show(const ChannelBar& other) {
    if (sameShown(other)) return;
    copyShown(other);
    changed();
}

// Leaves watcher_ alone. A new shown field belongs both here and in sameShown, or show() would
// miss its changes.
void ChannelBar::copyShown(const ChannelBar& other) {
    enabled_ = other.enabled_;
    maximum_ = other.maximum_;
    progress_ = other.progress_;
    color_ = other.color_;
    state_ = other.state_;
    text_ = other.text_;
    reason_ = other.reason_;
    step_ = other.step_;
    percent_ = other.percent_;
    bandFrom_ = other.bandFrom_;
    bandTo_ = other.bandTo_;
}

bool ChannelBar::sameShown(const ChannelBar& other) const {
    return enabled_ == other.enabled_ && maximum_ == other.maximum_ && progress_ == other.progress_ &&
           color_ == other.color_ && state_ == other.state_ && text_ == other.text_ && reason_ == other.reason_ &&
           step_ == other.step_ && percent_ == other.percent_ && bandFrom_ == other.bandFrom_ &&
           bandTo_ == other.bandTo_;
}

void ChannelBar::setDisplay(GaugeState state, std::string text, std::string reason) {
    if (state_ == state && text_ == text && reason_ == reason) return;
    state_ = state;
    text_ = std::move(text);
    reason_ = std::move(reason);
    changed();
}

// Steps restart their own bar; the command's percent only moves on.
void ChannelBar::followProgress() {
    if (state_ != GaugeState::Running) return;
    // The product is taken in 64 bits so that large progress values cannot overflow; a maximum of
    // 0 counts as nothing done.
    const int done = maximum_ > 0 ? static_cast<int>(static_cast<long long>(progress_) * 100 / maximum_) : 0;
    // In a band from 20 to 60, progress 50 of 100 gives 20 + 40 * 50 / 100 = 40.
    percent_ = std::max(percent_, bandFrom_ + (bandTo_ - bandFrom_) * std::clamp(done, 0, 100) / 100);
    text_ = step_ + " " + std::to_string(percent_) + "%";
}

}  // namespace tavrel
