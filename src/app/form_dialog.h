#pragma once
// A core form shown as a dialog: the QDialog drawn from the form's .ui, bound to the form.

#include <QDialog>
#include <functional>
#include <memory>

#include "shell/controls.h"

namespace tavrel::gui {

class FormBinder;

class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(Form& form, QWidget* parent, const std::function<void(QDialog&)>& setUpUi);
    Form& form() { return form_; }
    FormBinder& binder() { return *binder_; }

private:
    Form& form_;
    FormBinder* binder_ = nullptr;
};

// The dialog of a form from the .ui named after it (the form's name is the .ui's class);
// null when no .ui carries that form.
std::unique_ptr<FormDialog> MakeFormDialog(Form& form, QWidget* parent);

}  // namespace tavrel::gui
