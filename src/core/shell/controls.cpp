/*
 * Holds the state behind the window's controls and tells the owning form when it changes. A
 * typical setter returns early if the value is already held, otherwise stores it and calls
 * changed(), which leads to Form::markChanged, where the revision advances and onChanged runs.
 * Setters that also run a handler do so after that report, so the handler sees the new state.
 * Controls enter themselves in their form's list when constructed, which is what Form::find
 * searches.
 */
#include "shell/controls.h"

#include <algorithm>

namespace tavrel {

Control::Control(Form& form, std::string name, ControlKind kind)
    : form_(form), name_(std::move(name)), kind_(kind) {
    // Only the address is kept and nothing takes it out again, so a control must live as long as
    // its form's list is used. As members of a form, controls are listed in declaration order.
    form.controls_.push_back(this);
}

void Control::changed() { form_.markChanged(); }

void Control::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    changed();
}

void Control::setVisible(bool on) {
    if (visible_ == on) return;
    visible_ = on;
    changed();
}

void Control::setTop(int top) {
    if (top_ == top) return;
    top_ = top;
    changed();
}

void Control::setHeight(int height) {
    if (height_ == height) return;
    height_ = height;
    changed();
}

void Control::setHint(const std::string& hint) {
    if (hint_ == hint) return;
    hint_ = hint;
    changed();
}

Captioned::Captioned(Form& form, std::string name, ControlKind kind, std::string caption)
    : Control(form, std::move(name), kind), caption_(std::move(caption)) {}

void Captioned::setCaption(const std::string& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    changed();
}

Button::Button(Form& form, std::string name, std::string caption, std::string hint)
    : Captioned(form, std::move(name), ControlKind::Button, std::move(caption)) {
    // An empty hint equals the initial one and so reports no change.
    setHint(hint);
}

void Button::click() {
    // The handler is tested first because calling an empty std::function throws.
    if (enabled() && onClick) onClick();
}

MenuItem::MenuItem(Form& form, std::string name, std::string caption, std::string shortcut, Kind kind)
    : Captioned(form, std::move(name), ControlKind::MenuItem, std::move(caption)),
      shortcut_(std::move(shortcut)), kind_(kind) {}

void MenuItem::setChecked(bool checked) {
    if (!checkable() || checked_ == checked) return;
    checked_ = checked;
    changed();
}

void MenuItem::click() {
    if (!enabled()) return;
    // setChecked runs no handler here, unlike CheckBox, so onClick below runs once per click and
    // reads the new tick.
    if (checkable()) setChecked(!checked_);
    if (onClick) onClick();
}

CheckBox::CheckBox(Form& form, std::string name, std::string caption, bool checked)
    : Captioned(form, std::move(name), ControlKind::CheckBox, std::move(caption)),
      checked_(checked) {}

void CheckBox::setChecked(bool checked) {
    // Besides saving a redraw, this ends recursion when a handler sets the box to the state it
    // already has.
    if (checked_ == checked) return;
    checked_ = checked;
    changed();
    if (onClick) onClick();
}

RadioGroup::RadioGroup(Form& form, std::string name, std::string caption,
                       std::vector<std::string> items, int itemIndex)
    : Captioned(form, std::move(name), ControlKind::RadioGroup, std::move(caption)),
      items_(std::move(items)), itemIndex_(itemIndex) {}

void RadioGroup::setItemIndex(int index) {
    if (itemIndex_ == index) return;
    itemIndex_ = index;
    changed();
    if (onClick) onClick();
}

Edit::Edit(Form& form, std::string name, std::string text, int maxLength)
    : Captioned(form, std::move(name), ControlKind::Edit, std::move(text)), maxLength_(maxLength) {}

void Edit::setText(const std::string& text) {
    // The text is kept as the caption, and setCaption does not tell whether it changed anything,
    // so the test is made here to keep onChange from running on equal text.
    if (text == this->text()) return;
    setCaption(text);
    if (onChange) onChange();
}

SpinEdit::SpinEdit(Form& form, std::string name, int value, int minimum, int maximum, int increment)
    : Control(form, std::move(name), ControlKind::SpinEdit),
      value_(value), minimum_(minimum), maximum_(maximum), increment_(increment) {}

void SpinEdit::setValue(int value) {
    // Clamped before the comparison: in a range of 0 to 100 with 100 held, setting 250 becomes 100
    // and reports nothing.
    value = std::clamp(value, minimum_, maximum_);
    if (value_ == value) return;
    value_ = value;
    changed();
}

Label::Label(Form& form, std::string name, std::string caption, std::string hint)
    : Captioned(form, std::move(name), ControlKind::Label, std::move(caption)) {
    setHint(hint);
}

void Label::mouseDown() {
    if (onMouseDown) onMouseDown();
}

ListBox::ListBox(Form& form, std::string name) : Control(form, std::move(name), ControlKind::ListBox) {}

void ListBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    // The selection survives by position, not by text: index 5 stays with 8 new items but becomes
    // -1 with 5. The cast keeps the comparison signed, as -1 would otherwise turn into a huge
    // number.
    if (itemIndex_ >= static_cast<int>(items_.size())) itemIndex_ = -1;
    changed();
}

void ListBox::setItemIndex(int index) {
    // An index outside the list leaves the old selection alone; on an empty list only -1 is in
    // range.
    if (index < -1 || index >= static_cast<int>(items_.size()) || index == itemIndex_) return;
    itemIndex_ = index;
    changed();
}

GroupBox::GroupBox(Form& form, std::string name, std::string caption)
    : Captioned(form, std::move(name), ControlKind::GroupBox, std::move(caption)) {}

ComboBox::ComboBox(Form& form, std::string name, std::string text)
    : Control(form, std::move(name), ControlKind::ComboBox), text_(std::move(text)) {}

void ComboBox::setItems(std::vector<std::string> items) {
    // The text is left as it was, even if it is not among the new items; clear() empties both.
    items_ = std::move(items);
    changed();
}

void ComboBox::clear() {
    items_.clear();
    text_.clear();
    changed();
}

void ComboBox::setText(const std::string& text) {
    if (text_ == text) return;
    text_ = text;
    changed();
}

Gauge::Gauge(Form& form, std::string name) : Control(form, std::move(name), ControlKind::Gauge) {
    // The gauge watches its own bar, so whatever changes the bar arrives in barChanged. Controls
    // cannot be copied, so this pointer keeps its meaning.
    bar_.setWatcher(this);
}

void Gauge::barChanged(const ChannelBar& bar) {
    // setEnabled already reports the change, so the else keeps one bar change from being reported
    // twice.
    if (enabled() != bar.enabled()) setEnabled(bar.enabled());
    else changed();
}

TabSheet::TabSheet(Form& form, std::string name, std::string caption)
    : Captioned(form, std::move(name), ControlKind::TabSheet, std::move(caption)) {}

PageControl::PageControl(Form& form, std::string name, std::vector<TabSheet*> pages)
    : Control(form, std::move(name), ControlKind::PageControl), pages_(std::move(pages)) {}

void PageControl::setActivePage(const TabSheet& page) {
    // Pages are matched by address, not by name; a sheet that is not on this control is ignored.
    const auto found = std::find(pages_.begin(), pages_.end(), &page);
    if (found != pages_.end()) setActiveIndex(static_cast<int>(found - pages_.begin()));
}

void PageControl::setActiveIndex(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == active_) return;
    active_ = index;
    changed();
}

Timer::Timer(Form& form, std::string name, int intervalMs, bool enabled)
    : Control(form, std::move(name), ControlKind::Timer), interval_(intervalMs) {
    // Controls start enabled, so only a timer created disabled reports a change here.
    setEnabled(enabled);
}

void Timer::fire() {
    if (enabled() && onTimer) onTimer();
}

StatusBar::StatusBar(Form& form, std::string name, std::vector<StatusPanel> panels)
    : Control(form, std::move(name), ControlKind::StatusBar), panels_(std::move(panels)) {}

void StatusBar::setPanelText(std::size_t index, const std::string& text) {
    // The index is unsigned, so the upper bound is the only one to test.
    if (index >= panels_.size() || panels_[index].text == text) return;
    panels_[index].text = text;
    changed();
}

Grid::Grid(Form& form, std::string name, int columnCount, int defaultColumnWidth)
    : Control(form, std::move(name), ControlKind::Grid),
      columnWidths_(static_cast<std::size_t>(columnCount), defaultColumnWidth),
      header_(static_cast<std::size_t>(columnCount)) {}

void Grid::setColumnWidth(int column, int width) {
    if (column < 0 || column >= columnCount() || columnWidths_[column] == width) return;
    columnWidths_[column] = width;
    changed();
}

void Grid::setHeaderCell(int column, const std::string& text) {
    if (column < 0 || column >= columnCount() || header_[column] == text) return;
    header_[column] = text;
    changed();
}

void Grid::setContent(int rowCount, std::function<std::string(int, int)> cellText) {
    // The header row always counts, so a rowCount of 0 still gives 1.
    rowCount_ = std::max(1, rowCount);
    cellText_ = std::move(cellText);
    // Two formatters cannot be compared, so each call counts as new content. The number goes up
    // before changed(), so an onChanged handler already sees it.
    ++contentRevision_;
    changed();
}

std::string Grid::cellText(int row, int column) const {
    if (column < 0 || column >= columnCount() || row < 0 || row >= rowCount_) return {};
    if (row == 0) return header_[column];
    // Data rows keep their grid number: with a rowCount of 3 the formatter gets rows 1 and 2. It
    // runs on every request, so whatever it refers to must stay valid until the next setContent.
    return cellText_ ? cellText_(row, column) : std::string();
}

Form::Form(std::string name, std::string caption) : name_(std::move(name)), caption_(std::move(caption)) {}

void Form::setCaption(const std::string& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    markChanged();
}

Control* Form::find(const std::string& name) const {
    // The first control created with the name wins; an unknown name gives nullptr.
    for (Control* control : controls_)
        if (control->name() == name) return control;
    return nullptr;
}

void Form::markChanged() {
    ++revision_;
    if (onChanged) onChanged();
}

void Form::requestClose() {
    if (onCloseRequested) onCloseRequested();
}

void Form::closeModal(ModalResult result) {
    // Stored before the close is requested, so whoever reacts to the request can already read the
    // result.
    modalResult_ = result;
    requestClose();
}

void Form::focus(const Control& control) {
    // Focus is not part of the form's state, so the revision stays as it is.
    if (onFocusRequested) onFocusRequested(control);
}

}  // namespace tavrel
