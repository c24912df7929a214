#pragma once
// Core forms shown as modal Qt dialogs over the main window.

#include "platform.h"

class QWidget;

namespace tavrel::gui {

// A form with a long-lived dialog (a FormDialog child of the main window) is shown in
// that dialog; any other form gets a dialog built from its .ui for this one opening.
class QtModalDialogs final : public ModalDialogs {
public:
    explicit QtModalDialogs(QWidget*& parent) : parent_(parent) {}
    void showModal(Form& form) override;

private:
    QWidget*& parent_;  // the main window once it exists
};

}  // namespace tavrel::gui
