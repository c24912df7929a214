#pragma once
// Binds a core Form to the widgets of the same objectNames, both ways: user actions go to
// the core controls (and their handlers), and every change of the core state is drawn.
// Generic over forms: what a widget needs beyond its control's state comes from the .ui
// (a QGroupBox's dynamic property "columns" lays a radio group out in columns).

#include <QObject>
#include <QPointer>
#include <utility>
#include <vector>

#include "shell/controls.h"

class QWidget;
class QTimer;
class QRadioButton;
class GridTableModel;

namespace tavrel::gui {

class FormBinder : public QObject {
    Q_OBJECT
public:
    // root holds the widgets, actions and menus named like the form's controls.
    FormBinder(Form& form, QWidget* root);
    ~FormBinder() override;

    // Draws the whole core state now; also done after every change, from the event loop.
    void pushAll();
    // Controls of the form that no widget, action or timer carries (a form fault).
    QStringList unboundControls() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bind(Control& control);
    void bindButton(Button& control, QObject* target);
    void bindMenuItem(MenuItem& control, QObject* target);
    void bindCheckBox(CheckBox& control, QObject* target);
    void selectRadio(CheckBox& control, const QRadioButton* radio);
    void bindRadioGroup(RadioGroup& control, QObject* target);
    void bindEdit(Edit& control, QObject* target);
    void bindSpinEdit(SpinEdit& control, QObject* target);
    void bindComboBox(ComboBox& control, QObject* target);
    void bindPageControl(PageControl& control, QObject* target);
    void bindTimer(Timer& control);
    void bindStatusBar(StatusBar& control, QObject* target);
    void bindGrid(Grid& control, QObject* target);
    void bindListBox(ListBox& control, QObject* target);
    void bindLabel(Label& control, QObject* target);
    void focus(const Control& control);
    void scheduleRedraw();
    void push(Control& control, QObject* target);

    Form& form_;
    QWidget* root_;
    struct Binding {
        Control* control;
        QPointer<QObject> target;
    };
    std::vector<Binding> bindings_;
    std::vector<GridTableModel*> gridModels_;
    std::vector<std::pair<QObject*, Label*>> mouseLabels_;
    std::uint64_t drawnRevision_ = ~0ull;
    bool redrawScheduled_ = false;
};

}  // namespace tavrel::gui
