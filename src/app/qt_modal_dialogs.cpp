#include "qt_modal_dialogs.h"

#include <QtGlobal>

#include "form_binder.h"
#include "form_dialog.h"

namespace tavrel::gui {
namespace {

FormDialog* LongLivedDialog(QWidget* parent, const Form& form) {
    if (!parent) return nullptr;
    for (FormDialog* dialog : parent->findChildren<FormDialog*>(QString(), Qt::FindDirectChildrenOnly))
        if (&dialog->form() == &form) return dialog;
    return nullptr;
}

}  // namespace

void QtModalDialogs::showModal(Form& form) {
    form.resetModalResult();
    std::unique_ptr<FormDialog> perOpening;
    FormDialog* dialog = LongLivedDialog(parent_, form);
    if (!dialog) {
        perOpening = MakeFormDialog(form, parent_);
        dialog = perOpening.get();
    }
    if (!dialog) {
        qWarning("No dialog draws the form %s", form.name().c_str());
        form.closeModal(ModalResult::Cancel);
        return;
    }

    // The form closes itself through closeModal; the dialog then ends with its result.
    auto previous = std::move(form.onCloseRequested);
    form.onCloseRequested = [dialog, &form] {
        if (dialog->isVisible()) dialog->done(form.modalResult() == ModalResult::Ok ? QDialog::Accepted : QDialog::Rejected);
    };
    // State set just before showing (FormShow) is drawn before the first paint.
    dialog->binder().pushAll();
    dialog->exec();
    // Escape and the close box end the dialog without a result of the form's own.
    if (form.modalResult() == ModalResult::None) form.closeModal(ModalResult::Cancel);
    form.onCloseRequested = std::move(previous);
}

}  // namespace tavrel::gui
