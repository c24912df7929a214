#pragma once
// What a channel's bar shows: the step running and the command's percent, the verdict,
// or why the channel takes no part. The engine keeps one per channel and says when it
// changed; the window draws it on its gauge, the command line prints it.

#include <string>

namespace tavrel {

enum class GaugeColor { Blue, Red };

// What a channel's bar tells the operator beside its fill: nothing (Idle), the step and
// the command's percent (Running), the verdict (Passed, Failed), a step the host gave up
// before the chip had one (Abandoned), or why the channel takes no part (Absent).
enum class GaugeState { Idle, Running, Passed, Failed, Abandoned, Absent };

class ChannelBar;

class ChannelBarWatcher {
public:
    virtual ~ChannelBarWatcher() = default;
    virtual void barChanged(const ChannelBar& bar) = 0;
};

class ChannelBar {
public:
    ChannelBar() = default;
    // The watcher is the owner's: a copy shows the same bar to nobody.
    ChannelBar(const ChannelBar& other) { copyShown(other); }
    ChannelBar& operator=(const ChannelBar& other) {
        copyShown(other);
        return *this;
    }

    void setWatcher(ChannelBarWatcher* watcher) { watcher_ = watcher; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    int maximum() const { return maximum_; }
    int progress() const { return progress_; }
    GaugeColor color() const { return color_; }
    void setMaximum(int maximum);
    void setProgress(int progress);  // clamped to [0, maximum]
    void advance(int by) { setProgress(progress_ + by); }
    void setColor(GaugeColor color);

    GaugeState state() const { return state_; }
    const std::string& text() const { return text_; }  // the words drawn on the bar
    // Why it failed, was abandoned or takes no part; empty otherwise.
    const std::string& reason() const { return reason_; }
    const std::string& step() const { return step_; }  // the step shown last while running
    // Percent of the whole command done, 0 to 100; it never falls while the command runs.
    int percent() const { return percent_; }
    // A new command: the percent starts again from 0.
    void beginCommand();
    // The step now running, and the part of the command's percent its progress fills.
    void showStep(const std::string& step, int bandFrom, int bandTo);
    // The command's verdict: PASS, or FAIL with the reason.
    void showPassed();
    void showFailed(const std::string& reason);
    // The host gave the step up (a new search, the off-line start, the program closing):
    // the chip has no verdict, and the reason says why.
    void showAbandoned(const std::string& reason);
    // Emptied, with the reason the channel takes no part.
    void showAbsent(const std::string& reason);
    void showIdle();
    // Takes over everything another bar shows; the watcher hears of it once if it differs.
    void show(const ChannelBar& other);

private:
    void copyShown(const ChannelBar& other);
    bool sameShown(const ChannelBar& other) const;
    void followProgress();
    void setDisplay(GaugeState state, std::string text, std::string reason = {});
    void changed() {
        if (watcher_) watcher_->barChanged(*this);
    }

    ChannelBarWatcher* watcher_ = nullptr;
    bool enabled_ = true;
    int maximum_ = 100;
    int progress_ = 0;
    GaugeColor color_ = GaugeColor::Blue;
    GaugeState state_ = GaugeState::Idle;
    std::string text_;
    std::string reason_;
    std::string step_;
    int percent_ = 0;
    int bandFrom_ = 0;
    int bandTo_ = 100;
};

}  // namespace tavrel
