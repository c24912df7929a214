#pragma once
// Plain state of the window controls, so that handlers and the rules that tie controls
// together live in the core and are testable without a display. The Qt front end binds
// each control to the widget of the same objectName, both ways.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/channel_bar.h"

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

// A menu command, or a check item: a click ticks or unticks a check item before its
// handler runs.
class MenuItem : public Captioned {
public:
    enum class Kind { Command, CheckItem };
    MenuItem(Form& form, std::string name, std::string caption, std::string shortcut = {}, Kind kind = Kind::Command);
    const std::string& shortcut() const { return shortcut_; }  // "F5", "Ctrl+F2"
    bool checkable() const { return kind_ == Kind::CheckItem; }
    bool checked() const { return checked_; }
    // Shows a setting read elsewhere: no handler runs.
    void setChecked(bool checked);
    void click();
    std::function<void()> onClick;

private:
    std::string shortcut_;
    Kind kind_;
    bool checked_ = false;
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

// A channel's bar on the window: it draws what the engine's bar for the channel shows.
class Gauge : public Control, private ChannelBarWatcher {
public:
    Gauge(Form& form, std::string name);
    int maximum() const { return bar_.maximum(); }
    int progress() const { return bar_.progress(); }
    GaugeColor color() const { return bar_.color(); }
    void setMaximum(int maximum) { bar_.setMaximum(maximum); }
    void setProgress(int progress) { bar_.setProgress(progress); }
    void advance(int by) { bar_.advance(by); }
    void setColor(GaugeColor color) { bar_.setColor(color); }

    GaugeState state() const { return bar_.state(); }
    const std::string& text() const { return bar_.text(); }
    const std::string& reason() const { return bar_.reason(); }
    const std::string& step() const { return bar_.step(); }
    int percent() const { return bar_.percent(); }
    void beginCommand() { bar_.beginCommand(); }
    void showStep(const std::string& step, int bandFrom, int bandTo) { bar_.showStep(step, bandFrom, bandTo); }
    void showPassed() { bar_.showPassed(); }
    void showFailed(const std::string& reason) { bar_.showFailed(reason); }
    void showAbandoned(const std::string& reason) { bar_.showAbandoned(reason); }
    void showAbsent(const std::string& reason) { bar_.showAbsent(reason); }
    void showIdle() { bar_.showIdle(); }
    // Draws what a channel's bar shows.
    void show(const ChannelBar& bar) { bar_.show(bar); }

private:
    void barChanged(const ChannelBar& bar) override;

    ChannelBar bar_;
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
