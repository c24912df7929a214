/*
 * Ties the controls of a core Form to the Qt widgets that carry the same object names. The
 * constructor binds each control once, connecting the widget's user signals to the control. In the
 * other direction, a change in the form schedules one redraw, and pushAll then copies the state of
 * the controls to their widgets with the widgets' signals blocked, so that drawing does not come
 * back as user input. The form must outlive the binder, which is a child of the root widget and is
 * deleted with it.
 */
#include "form_binder.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include "gauge_look.h"
#include "grid_cell_delegate.h"
#include "grid_table_model.h"

namespace tavrel::gui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kAddressPadding = 8;  // the cell's indent and grid line, with room to spare

// Searches root itself, then menus, actions and widgets at any depth, and returns null when
// nothing has the name. Menus come ahead of widgets because a QMenu is a widget too: its
// menuAction is what bindMenuItem and push can work with.
QObject* FindTarget(QWidget* root, const QString& name) {
    if (root->objectName() == name) return root;
    if (auto* menu = root->findChild<QMenu*>(name)) return menu->menuAction();
    if (auto* action = root->findChild<QAction*>(name)) return action;
    return root->findChild<QWidget*>(name);
}

// Moves or resizes a widget where the core overrides the designed geometry.
void PushGeometry(const Control& control, QWidget* widget) {
    // A negative top or height means that the designed value stays. moveTop keeps the height, so
    // the two overrides do not disturb each other.
    QRect rect = widget->geometry();
    if (control.top() >= 0) rect.moveTop(control.top());
    if (control.height() >= 0) rect.setHeight(control.height());
    if (rect != widget->geometry()) widget->setGeometry(rect);
}

// The bar carries its state in words as well as colour, centred on the fill.
void PushGauge(const Gauge& gauge, QProgressBar* bar) {
    const GaugeLook look = LookOf(gauge);
    // The maximum goes first because QProgressBar ignores a value outside its range.
    bar->setMaximum(look.maximum);
    bar->setValue(look.value);
    bar->setAlignment(Qt::AlignCenter);
    bar->setTextVisible(!look.text.isEmpty());
    bar->setFormat(look.text);
    const QString style = QString("QProgressBar { color: black; } QProgressBar::chunk { background-color: %1; }")
                              .arg(look.colour.name());
    // Setting a style sheet makes Qt style the widget anew even if the text is the same, so it is
    // set only on a change.
    if (bar->styleSheet() != style) bar->setStyleSheet(style);
}

// An auto-exclusive radio button cannot be unchecked directly; the core's state may have
// none of a pair checked.
void PushChecked(QAbstractButton* button, bool checked) {
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

void PushListBox(const ListBox& listBox, QListWidget* list) {
    QStringList items;
    for (const std::string& item : listBox.items()) items << Q(item);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
    // The list is refilled only when its texts differ, so an ordinary redraw keeps the scroll
    // position. Refilling loses the current row, which is why the row is set afterwards.
    if (shown != items) {
        list->clear();
        list->addItems(items);
    }
    if (list->currentRow() != listBox.itemIndex()) list->setCurrentRow(listBox.itemIndex());
}

// The nearest widget before `widget` in its window's focus chain that can take the focus.
QWidget* FocusableBefore(QWidget* widget) {
    // The focus chain is a ring, so the walk ends when it comes back to the widget.
    for (QWidget* before = widget->previousInFocusChain(); before && before != widget;
         before = before->previousInFocusChain()) {
        if (before->isWindow()) return nullptr;  // the chain starts here
        // Widgets inside the given one are passed over, since the caller wants a place in front of
        // the whole box.
        if (before->focusPolicy() != Qt::NoFocus && !widget->isAncestorOf(before)) return before;
    }
    return nullptr;
}

}  // namespace

// Binding comes before the first pushAll, which draws only what is in bindings_.
FormBinder::FormBinder(Form& form, QWidget* root) : QObject(root), form_(form), root_(root) {
    for (Control* control : form.controls()) bind(*control);
    form_.onChanged = [this] { scheduleRedraw(); };
    form_.onFocusRequested = [this](const Control& control) { focus(control); };
    pushAll();
}

// Both callbacks hold this object's address, and the form lives on after the binder.
FormBinder::~FormBinder() {
    form_.onChanged = nullptr;
    form_.onFocusRequested = nullptr;
}

// Lists the controls for which FindTarget found nothing, so a name missing from the .ui file can
// be noticed.
QStringList FormBinder::unboundControls() const {
    QStringList names;
    for (const Binding& binding : bindings_)
        if (!binding.target) names << Q(binding.control->name());
    return names;
}

void FormBinder::bind(Control& control) {
    // A timer has no widget to look for; bindTimer makes its QTimer.
    QObject* target = control.kind() == ControlKind::Timer ? nullptr : FindTarget(root_, Q(control.name()));
    switch (control.kind()) {
    case ControlKind::Button: bindButton(static_cast<Button&>(control), target); break;
    case ControlKind::MenuItem: bindMenuItem(static_cast<MenuItem&>(control), target); break;
    case ControlKind::CheckBox: bindCheckBox(static_cast<CheckBox&>(control), target); break;
    case ControlKind::RadioGroup: bindRadioGroup(static_cast<RadioGroup&>(control), target); break;
    case ControlKind::Edit: bindEdit(static_cast<Edit&>(control), target); break;
    case ControlKind::SpinEdit: bindSpinEdit(static_cast<SpinEdit&>(control), target); break;
    case ControlKind::ComboBox: bindComboBox(static_cast<ComboBox&>(control), target); break;
    case ControlKind::PageControl: bindPageControl(static_cast<PageControl&>(control), target); break;
    // Returns instead of breaking because bindTimer adds its own entry. A second one with a null
    // target would make unboundControls report the timer.
    case ControlKind::Timer: bindTimer(static_cast<Timer&>(control)); return;
    case ControlKind::StatusBar: bindStatusBar(static_cast<StatusBar&>(control), target); break;
    case ControlKind::Grid: bindGrid(static_cast<Grid&>(control), target); break;
    case ControlKind::ListBox: bindListBox(static_cast<ListBox&>(control), target); break;
    case ControlKind::Label: bindLabel(static_cast<Label&>(control), target); break;
    // The remaining kinds, such as gauges and group boxes, take no user input; they are recorded
    // below and only drawn.
    default: break;
    }
    bindings_.push_back({&control, target});
}

// clicked comes from the user's click and not from setChecked, so drawing cannot run the control's
// handler.
void FormBinder::bindButton(Button& control, QObject* target) {
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        connect(button, &QAbstractButton::clicked, this, [&control] { control.click(); });
}

void FormBinder::bindMenuItem(MenuItem& control, QObject* target) {
    auto* action = qobject_cast<QAction*>(target);
    if (!action) return;
    // The shortcut and the checkable flag are set only here; push does not update them later.
    if (!control.shortcut().empty()) action->setShortcut(QKeySequence(Q(control.shortcut())));
    action->setCheckable(control.checkable());
    connect(action, &QAction::triggered, this, [&control] { control.click(); });
}

// A core check box may be shown as a radio button. That case goes through selectRadio, because Qt
// unchecks the neighbours without a clicked signal and the core would not hear of it.
void FormBinder::bindCheckBox(CheckBox& control, QObject* target) {
    if (auto* radio = qobject_cast<QRadioButton*>(target)) {
        connect(radio, &QAbstractButton::clicked, this, [this, &control, radio] { selectRadio(control, radio); });
        return;
    }
    if (auto* box = qobject_cast<QAbstractButton*>(target))
        connect(box, &QAbstractButton::clicked, this, [&control](bool on) { control.setChecked(on); });
}

// A radio button the user clicks is checked and turns off the radio buttons beside it (same
// parent widget), which, as on any radio button, run no click handler of their own.
void FormBinder::selectRadio(CheckBox& control, const QRadioButton* radio) {
    for (Binding& binding : bindings_) {
        auto* other = qobject_cast<QRadioButton*>(binding.target.data());
        if (!other || other == radio || other->parentWidget() != radio->parentWidget()) continue;
        if (binding.control->kind() != ControlKind::CheckBox) continue;
        auto& sibling = static_cast<CheckBox&>(*binding.control);
        // The handler is taken out while the sibling is cleared and then put back, so clearing it
        // cannot run the handler.
        auto handler = std::move(sibling.onClick);
        sibling.setChecked(false);
        sibling.onClick = std::move(handler);
    }
    // Comes last, so that this control's own handler finds the siblings already off.
    control.setChecked(true);
}

// The radio buttons are made from the core's items, so captions live in one place. Items
// fill the columns top to bottom, then left to right.
void FormBinder::bindRadioGroup(RadioGroup& control, QObject* target) {
    auto* box = qobject_cast<QGroupBox*>(target);
    if (!box) return;
    auto* layout = new QGridLayout(box);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(box);
    const int count = static_cast<int>(control.items().size());
    // A box without the "columns" property yields 0, which becomes one column.
    const int columns = std::max(1, box->property("columns").toInt());
    // Rounds up: 5 items in 2 columns need (5 + 1) / 2 = 3 rows. Items 0 to 2 then fill the first
    // column, and items 3 and 4 the second.
    const int rows = std::max(1, (count + columns - 1) / columns);
    // Made after the .ui's widgets, the buttons would come last in the tab order; they go
    // where their group box stands in it instead (behind the control before the box, since
    // a box that takes no focus cannot be given a place in the order).
    QWidget* previous = FocusableBefore(box);
    for (int i = 0; i < count; ++i) {
        auto* radio = new QRadioButton(Q(control.items()[i]), box);
        radio->setObjectName(Q(control.name()) + QString("Item%1").arg(i));
        layout->addWidget(radio, i % rows, i / rows);
        // The item's index is the button's id, so idClicked can pass it straight to setItemIndex.
        group->addButton(radio, i);
        // Each button is placed behind the one before it. Without a focusable widget ahead of the
        // box, the first button keeps the place Qt gave it.
        if (previous) QWidget::setTabOrder(previous, radio);
        previous = radio;
    }
    connect(group, &QButtonGroup::idClicked, this, [&control](int id) { control.setItemIndex(id); });
}

void FormBinder::bindEdit(Edit& control, QObject* target) {
    auto* edit = qobject_cast<QLineEdit*>(target);
    if (!edit) return;
    // A limit of 0 or less means none, and the line edit keeps Qt's own.
    if (control.maxLength() > 0) edit->setMaxLength(control.maxLength());
    // textEdited reports typing only; textChanged would also report the texts that push sets.
    connect(edit, &QLineEdit::textEdited, this,
            [&control](const QString& text) { control.setText(text.toStdString()); });
}

void FormBinder::bindSpinEdit(SpinEdit& control, QObject* target) {
    auto* spin = qobject_cast<QSpinBox*>(target);
    if (!spin) return;
    // The range is set before the signal is connected, since narrowing it can move the value and
    // would write that into the control.
    spin->setRange(control.minimum(), control.maximum());
    spin->setSingleStep(control.increment());
    connect(spin, &QSpinBox::valueChanged, this, [&control](int value) { control.setValue(value); });
}

void FormBinder::bindComboBox(ComboBox& control, QObject* target) {
    auto* combo = qobject_cast<QComboBox*>(target);
    if (!combo) return;
    // The text shows states ("无可用的串口") that are not entries, so it is free text.
    combo->setEditable(true);
    // Editable makes free text possible, read-only keeps the user from typing it.
    combo->lineEdit()->setReadOnly(true);
    // activated fires for the user's choice only, also when the entry shown is picked again. The
    // control receives the entry's text, not its index.
    connect(combo, &QComboBox::activated, this,
            [&control, combo](int index) { control.setText(combo->itemText(index).toStdString()); });
}

void FormBinder::bindPageControl(PageControl& control, QObject* target) {
    // currentChanged also follows changes made by the program; push relies on its signal blocker
    // here.
    if (auto* tabs = qobject_cast<QTabWidget*>(target))
        connect(tabs, &QTabWidget::currentChanged, this, [&control](int index) { control.setActiveIndex(index); });
}

void FormBinder::bindTimer(Timer& control) {
    auto* timer = new QTimer(this);
    timer->setObjectName(Q(control.name()));
    // The interval is read once. The timer is not started here: push starts and stops it by the
    // control's enabled flag.
    timer->setInterval(control.interval());
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [&control] { control.fire(); });
    bindings_.push_back({&control, timer});
}

void FormBinder::bindStatusBar(StatusBar& control, QObject* target) {
    auto* bar = qobject_cast<QStatusBar*>(target);
    if (!bar) return;
    // push matches labels to panels by position, so the labels must be created in panel order.
    for (std::size_t i = 0; i < control.panels().size(); ++i) {
        auto* label = new QLabel(bar);
        label->setObjectName(Q(control.name()) + QString("Panel%1").arg(i));
        label->setFixedWidth(control.panels()[i].width);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addWidget(label);
    }
}

void FormBinder::bindGrid(Grid& control, QObject* target) {
    auto* view = qobject_cast<QTableView*>(target);
    if (!view) return;
    // The model and the delegate belong to the view and are deleted with it; gridModels_ only lets
    // push find the model again.
    auto* model = new GridTableModel(control, view);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setMinimumSectionSize(10);
    view->verticalHeader()->setDefaultSectionSize(18);
    view->setWordWrap(false);
    view->setItemDelegate(new GridCellDelegate(view));
    gridModels_.push_back(model);
}

void FormBinder::bindListBox(ListBox& control, QObject* target) {
    auto* list = qobject_cast<QListWidget*>(target);
    if (!list) return;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list, &QListWidget::currentRowChanged, this, [&control](int row) { control.setItemIndex(row); });
}

// Every label reports presses of any mouse button; one that names a pop-up menu also opens
// it on a right press, after the press has been reported.
void FormBinder::bindLabel(Label& control, QObject* target) {
    auto* label = qobject_cast<QLabel*>(target);
    if (!label) return;
    // QLabel has no signal for a press, so the binder watches its events.
    label->installEventFilter(this);
    mouseLabels_.emplace_back(label, &control);
    // Keeps a context menu event from opening another menu in the label or its parents;
    // eventFilter opens the named one.
    if (!control.popupMenu.empty()) label->setContextMenuPolicy(Qt::PreventContextMenu);
}

bool FormBinder::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends a double-click event in place of the second of two quick presses, so both types
    // count as a press.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    for (auto& [widget, label] : mouseLabels_) {
        if (widget != watched) continue;
        label->mouseDown();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton || label->popupMenu.empty()) return false;
        auto* menu = root_->findChild<QMenu*>(Q(label->popupMenu));
        if (!menu) return false;
        pushAll();  // the menu opens over what the press just changed
        menu->popup(mouse->globalPosition().toPoint());
        // True ends the event here, while the other paths return false and let the label handle it
        // as usual.
        return true;
    }
    return false;
}

void FormBinder::focus(const Control& control) {
    // A control without a widget, such as a timer or a menu item, is passed over.
    for (const Binding& binding : bindings_)
        if (binding.control == &control)
            if (auto* widget = qobject_cast<QWidget*>(binding.target.data())) widget->setFocus(Qt::OtherFocusReason);
}

void FormBinder::scheduleRedraw() {
    // Many changes in one handler lead to a single redraw, run when control is back in the event
    // loop. With this as context object, a pending call is dropped if the binder is deleted.
    if (redrawScheduled_) return;
    redrawScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the drawing, so that a change made during it can schedule the next
        // redraw.
        redrawScheduled_ = false;
        pushAll();
    });
}

void FormBinder::pushAll() {
    // Nothing is drawn when the form's revision is the one already shown, for example when
    // eventFilter has drawn just before a scheduled redraw.
    if (drawnRevision_ == form_.revision()) return;
    drawnRevision_ = form_.revision();
    if (root_->isWindow() && root_->windowTitle() != Q(form_.caption())) root_->setWindowTitle(Q(form_.caption()));
    for (Binding& binding : bindings_)
        if (binding.target) push(*binding.control, binding.target);
}

void FormBinder::push(Control& control, QObject* target) {
    // Blocks the target's own signals until push returns. Spin boxes, tabs and lists signal
    // program changes too and would otherwise write back into the core in the middle of a redraw.
    const QSignalBlocker blocker(target);
    if (auto* action = qobject_cast<QAction*>(target)) {
        action->setEnabled(control.enabled());
        action->setVisible(control.visible());
        const auto& item = static_cast<MenuItem&>(control);
        action->setText(Q(item.caption()));
        if (item.checkable()) action->setChecked(item.checked());
        // An action's tool tip falls back to its text; only a hint replaces it.
        if (!control.hint().empty()) action->setToolTip(Q(control.hint()));
        return;
    }
    if (auto* timer = qobject_cast<QTimer*>(target)) {
        // start() on a running timer begins its interval again, so with redraws more frequent than
        // the interval it would never fire. Hence the check for an inactive timer.
        if (control.enabled() && !timer->isActive()) timer->start();
        if (!control.enabled() && timer->isActive()) timer->stop();
        return;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget) return;
    widget->setEnabled(control.enabled());
    widget->setToolTip(Q(control.hint()));
    PushGeometry(control, widget);

    switch (control.kind()) {
    case ControlKind::Button: {
        auto& button = static_cast<Button&>(control);
        // The static casts in this switch rely on the .ui file giving each name a widget of the
        // class that fits the control's kind.
        auto* qbutton = static_cast<QAbstractButton*>(widget);
        qbutton->setText(Q(button.caption()));
        break;
    }
    case ControlKind::CheckBox: {
        auto& box = static_cast<CheckBox&>(control);
        auto* qbox = static_cast<QAbstractButton*>(widget);
        qbox->setText(Q(box.caption()));
        PushChecked(qbox, box.checked());
        break;
    }
    case ControlKind::RadioGroup: {
        auto& group = static_cast<RadioGroup&>(control);
        static_cast<QGroupBox*>(widget)->setTitle(Q(group.caption()));
        // The buttons were created in item order, so the position in this list is the item's
        // index. The blocker covers only the box, but setChecked does not emit idClicked.
        const auto radios = widget->findChildren<QRadioButton*>();
        for (int i = 0; i < radios.size(); ++i) radios[i]->setChecked(i == group.itemIndex());
        break;
    }
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        const auto& core = static_cast<Edit&>(control);
        const QString text = Q(core.text());
        // The length limit is for typing: a text the program sets is shown whole, never cut
        // to a value other than the one in use.
        if (core.maxLength() > 0) edit->setMaxLength(std::max(core.maxLength(), static_cast<int>(text.size())));
        // setText moves the cursor to the end, so an equal text is left alone; otherwise typing in
        // the middle of a field would make the cursor jump.
        if (edit->text() != text) edit->setText(text);
        break;
    }
    case ControlKind::SpinEdit: static_cast<QSpinBox*>(widget)->setValue(static_cast<SpinEdit&>(control).value()); break;
    case ControlKind::Label:
        if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(Q(static_cast<Label&>(control).caption()));
        break;
    case ControlKind::GroupBox: static_cast<QGroupBox*>(widget)->setTitle(Q(static_cast<GroupBox&>(control).caption())); break;
    case ControlKind::ComboBox: {
        auto& combo = static_cast<ComboBox&>(control);
        auto* qcombo = static_cast<QComboBox*>(widget);
        QStringList items;
        for (const std::string& item : combo.items()) items << Q(item);
        QStringList shown;
        for (int i = 0; i < qcombo->count(); ++i) shown << qcombo->itemText(i);
        if (shown != items) {
            qcombo->clear();
            qcombo->addItems(items);
        }
        // Comes after the refill, because adding entries to an empty combo box selects the first
        // one and shows its text.
        qcombo->setEditText(Q(combo.text()));
        break;
    }
    case ControlKind::Gauge: PushGauge(static_cast<Gauge&>(control), static_cast<QProgressBar*>(widget)); break;
    case ControlKind::PageControl: {
        auto& pages = static_cast<PageControl&>(control);
        auto* tabs = static_cast<QTabWidget*>(widget);
        // Setting a tab's text, even the same text, lays out and repaints the whole page
        // control with everything on it; the window pushes every control after each change.
        for (int i = 0; i < tabs->count() && i < static_cast<int>(pages.pages().size()); ++i) {
            const QString caption = Q(pages.pages()[i]->caption());
            if (tabs->tabText(i) != caption) tabs->setTabText(i, caption);
            if (tabs->isTabVisible(i) != pages.pages()[i]->visible()) tabs->setTabVisible(i, pages.pages()[i]->visible());
        }
        // Set after the visibility, because hiding the current tab makes Qt move to another one.
        if (tabs->currentIndex() != pages.activeIndex()) tabs->setCurrentIndex(pages.activeIndex());
        break;
    }
    case ControlKind::StatusBar: {
        auto& bar = static_cast<StatusBar&>(control);
        const auto labels = widget->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < labels.size() && i < static_cast<int>(bar.panels().size()); ++i)
            labels[i]->setText(Q(bar.panels()[i].text));
        break;
    }
    case ControlKind::ListBox: PushListBox(static_cast<ListBox&>(control), static_cast<QListWidget*>(widget)); break;
    case ControlKind::Grid: {
        auto& grid = static_cast<Grid&>(control);
        auto* view = static_cast<QTableView*>(widget);
        for (int column = 0; column < grid.columnCount(); ++column)
            view->setColumnWidth(column, grid.columnWidth(column));
        // The header column holds whole 32-bit addresses; at the designed width the font
        // cut their last digit, so it grows to fit one.
        const int addressWidth = view->fontMetrics().horizontalAdvance("0x00000000") + kAddressPadding;
        // The loop above has just put the designed width back, so the widening is repeated on each
        // draw.
        if (view->columnWidth(0) < addressWidth) view->setColumnWidth(0, addressWidth);
        // Only the model that belongs to this view is refreshed; gridModels_ holds those of the
        // form's other grids as well.
        for (GridTableModel* model : gridModels_)
            if (view->model() == model) model->refresh();
        break;
    }
    default: break;
    }
    // Tab pages are shown through their page control; everything else follows its flag.
    if (control.kind() != ControlKind::TabSheet) widget->setVisible(control.visible());
}

}  // namespace tavrel::gui
