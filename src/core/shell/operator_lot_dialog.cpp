/*
 * Asks for the operator's name and the lot in a modal form that lives for one call. The OK handler
 * checks both texts and closes the form only when they pass. The modal result then tells OK from
 * other ways of closing.
 */
#include "shell/operator_lot_dialog.h"

#include "records/row_origin.h"
#include "shell/app.h"

namespace tavrel {
namespace {

// Why the dialog's texts cannot be taken, or empty.
std::string EntryProblem(const TOperatorLotForm& form) {
    // The name is checked first, so when both texts are bad the box speaks of the name only.
    if (const std::string problem = OriginTextProblem(form.EditOperator.text()); !problem.empty())
        return "The operator's name " + problem + ".";
    if (const std::string problem = OriginTextProblem(form.EditLot.text()); !problem.empty())
        return "The lot " + problem + ".";
    return {};
}

}  // namespace

TOperatorLotForm::TOperatorLotForm() : Form("TOperatorLotForm", "Operator and Lot") {}

std::optional<OperatorAndLot> AskOperatorAndLot(App& app, const OperatorAndLot& current) {
    TOperatorLotForm form;
    form.EditOperator.setText(current.operatorName);
    form.EditLot.setText(current.lot);
    // The handlers hold the local form by reference, so they must not outlive this call.
    form.BitBtnOK.onClick = [&app, &form] {
        if (const std::string problem = EntryProblem(form); !problem.empty()) {
            app.prompts().error(problem);
            return;
        }
        form.closeModal(ModalResult::Ok);
    };
    form.BitBtnCancel.onClick = [&form] { form.closeModal(ModalResult::Cancel); };
    app.platform.dialogs.showModal(form);
    if (form.modalResult() != ModalResult::Ok) return std::nullopt;
    return OperatorAndLot{form.EditOperator.text(), form.EditLot.text()};
}

}  // namespace tavrel
