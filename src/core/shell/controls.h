#pragma once
// Plain state of the window controls, so that handlers and the rules that tie controls
// together live in the core and are testable without a display. The Qt front end binds
// each control to the widget of the same objectName, both ways.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

class Form;

enum class ControlKind {
    Button, CheckBox, RadioGroup, Edit, SpinEdit, Label, ComboBox, Gauge,
    PageControl, TabSheet, GroupBox, MenuItem, Timer, StatusBar, Grid, Memo, ListBox, Panel,
};

class Control {
public:
    Control(Form& form, std::string name, ControlKind kind);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    ControlKind kind() const { return kind_; }
    Form& form() const { return form_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool visible() const { return visible_; }
    void setVisible(bool on);
    // Geometry the program moves at run time; -1 keeps the form's designed value.
    int top() const { return top_; }
    void setTop(int top);
    int height() const { return height_; }
    void setHeight(int height);
    // The tip shown when the mouse rests on the control.
    const std::string& hint() const { return hint_; }
    void setHint(const std::string& hint);

protected:
    void changed();

private:
    Form& form_;
    std::string name_;
    ControlKind kind_;
    bool enabled_ = true;
    bool visible_ = true;
    int top_ = -1;
    int height_ = -1;
    std::string hint_;
};

// A control with a text of its own: a caption, the text of an edit, a hint.
class Captioned : public Control {
public:
    Captioned(Form& form, std::string name, ControlKind kind, std::string caption = {});
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& caption);

private:
    std::string caption_;
};

class Button : public Captioned {
public:
    Button(Form& form, std::string name, std::string caption = {}, std::string hint = {});
    void click();  // the user pressed it
    std::function<void()> onClick;
};

class MenuItem : public Captioned {
public:
    MenuItem(Form& form, std::string name, std::string caption, std::string shortcut = {});
    const std::string& shortcut() const { return shortcut_; }  // "F5", "Ctrl+F2"
    void click();
    std::function<void()> onClick;

private:
    std::string shortcut_;
};

// Changing the state from code runs the click handler exactly as a user click does;
// setting the state it already has runs nothing.
class CheckBox : public Captioned {
public:
    CheckBox(Form& form, std::string name, std::string caption, bool checked = false);
    bool checked() const { return checked_; }
    void setChecked(bool checked);
    std::function<void()> onClick;

private:
    bool checked_;
};

class RadioGroup : public Captioned {
public:
    RadioGroup(Form& form, std::string name, std::string caption,
               std::vector<std::string> items, int itemIndex);
    const std::vector<std::string>& items() const { return items_; }
    int itemIndex() const { return itemIndex_; }
    void setItemIndex(int index);
    std::function<void()> onClick;

private:
    std::vector<std::string> items_;
    int itemIndex_;
};

// Edit texts; onChange runs on every change, by the user or by code.
class Edit : public Captioned {
public:
    Edit(Form& form, std::string name, std::string text = {}, int maxLength = 0);
    const std::string& text() const { return caption(); }
    void setText(const std::string& text);
    int maxLength() const { return maxLength_; }
    std::function<void()> onChange;

private:
    int maxLength_;
};

class SpinEdit : public Control {
public:
    SpinEdit(Form& form, std::string name, int value, int minimum, int maximum, int increment);
    int value() const { return value_; }
    void setValue(int value);  // clamped to the range
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int increment() const { return increment_; }

private:
    int value_, minimum_, maximum_, increment_;
};

// A label or panel cell. Cells that react to the mouse name a pop-up menu; the press is
// reported before the menu opens, so the menu acts on the cell just pressed.
class Label : public Captioned {
public:
    Label(Form& form, std::string name, std::string caption = {}, std::string hint = {});
    void mouseDown();
    std::function<void()> onMouseDown;
    std::string popupMenu;  // objectName of the pop-up menu, empty for none
};

class ListBox : public Control {
public:
    ListBox(Form& form, std::string name);
    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items);
    int itemIndex() const { return itemIndex_; }
    void setItemIndex(int index);  // -1 for no selection

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
};

class GroupBox : public Captioned {
public:
    GroupBox(Form& form, std::string name, std::string caption);
};

class ComboBox : public Control {
public:
    ComboBox(Form& form, std::string name, std::string text = {});
    const std::vector<std::string>& items() const { return items_; }
    const std::string& text() const { return text_; }
    void setItems(std::vector<std::string> items);
    void clear();  // no items, empty text
    void setText(const std::string& text);

private:
    std::vector<std::string> items_;
    std::string text_;
};

enum class GaugeColor { Blue, Red };

// What a channel's bar tells the operator beside its fill: nothing (Idle), the step and
// the command's percent (Running), the verdict (Passed, Failed), a step the host gave up
// before the chip had one (Abandoned), or why the channel takes no part (Absent).
enum class GaugeState { Idle, Running, Passed, Failed, Abandoned, Absent };

class Gauge : public Control {
public:
    Gauge(Form& form, std::string name);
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

private:
    void followProgress();
    void setDisplay(GaugeState state, std::string text, std::string reason = {});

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

class TabSheet : public Captioned {
public:
    TabSheet(Form& form, std::string name, std::string caption);
};

class PageControl : public Control {
public:
    PageControl(Form& form, std::string name, std::vector<TabSheet*> pages);
    const std::vector<TabSheet*>& pages() const { return pages_; }
    TabSheet* activePage() const { return pages_[active_]; }
    void setActivePage(const TabSheet& page);
    void setActiveIndex(int index);  // the user picked a tab
    int activeIndex() const { return active_; }

private:
    std::vector<TabSheet*> pages_;
    int active_ = 0;
};

class Timer : public Control {
public:
    Timer(Form& form, std::string name, int intervalMs, bool enabled);
    int interval() const { return interval_; }
    void fire();  // one period elapsed
    std::function<void()> onTimer;

private:
    int interval_;
};

struct StatusPanel {
    std::string text;
    int width;
};

class StatusBar : public Control {
public:
    StatusBar(Form& form, std::string name, std::vector<StatusPanel> panels);
    const std::vector<StatusPanel>& panels() const { return panels_; }
    void setPanelText(std::size_t index, const std::string& text);

private:
    std::vector<StatusPanel> panels_;
};

// A string grid whose first row and column are fixed headers. Data cells are formatted
// on demand from the owner's cellText, so a view of 8,192 rows costs nothing until shown.
class Grid : public Control {
public:
    Grid(Form& form, std::string name, int columnCount, int defaultColumnWidth);
    int columnCount() const { return static_cast<int>(columnWidths_.size()); }
    int columnWidth(int column) const { return columnWidths_[column]; }
    void setColumnWidth(int column, int width);
    const std::string& headerCell(int column) const { return header_[column]; }
    void setHeaderCell(int column, const std::string& text);
    int rowCount() const { return rowCount_; }  // header row included
    // New content: the row count and the formatter; views reload everything.
    void setContent(int rowCount, std::function<std::string(int row, int column)> cellText);
    std::string cellText(int row, int column) const;
    std::uint64_t contentRevision() const { return contentRevision_; }

private:
    std::vector<int> columnWidths_;
    std::vector<std::string> header_;
    int rowCount_ = 1;
    std::function<std::string(int, int)> cellText_;
    std::uint64_t contentRevision_ = 0;
};

// A window: its caption, its controls in creation order, and a revision that advances on
// every change so the front end knows when to redraw.
class Form {
public:
    Form(std::string name, std::string caption);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& caption);
    const std::vector<Control*>& controls() const { return controls_; }
    Control* find(const std::string& name) const;

    std::uint64_t revision() const { return revision_; }
    void markChanged();
    std::function<void()> onChanged;  // the front end schedules a redraw

    // Asks the front end to close the window (as its close box would).
    void requestClose();
    std::function<void()> onCloseRequested;

    // A modal dialog closes with the result of the button that closed it; its close box
    // gives Cancel.
    enum class ModalResult { None, Ok, Cancel, No };
    void closeModal(ModalResult result);
    ModalResult modalResult() const { return modalResult_; }
    void resetModalResult() { modalResult_ = ModalResult::None; }
    // Asks the front end to move the keyboard focus to a control.
    void focus(const Control& control);
    std::function<void(const Control&)> onFocusRequested;

private:
    friend class Control;
    std::string name_;
    std::string caption_;
    std::vector<Control*> controls_;
    std::uint64_t revision_ = 0;
    ModalResult modalResult_ = ModalResult::None;
};

using ModalResult = Form::ModalResult;

}  // namespace tavrel
