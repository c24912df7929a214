/*
 * Turns a core form into a dialog: the form's name picks a setup function from a fixed table, that
 * function creates the widgets, and a binder then ties them to the form's controls. The form is
 * held by reference, so it must outlive its dialog.
 */
#include "form_dialog.h"

#include <map>
#include <string>

#include "form_binder.h"
#include "ui_about_dialog.h"
#include "ui_chip_select_dialog.h"
#include "ui_config_sn_dialog.h"
#include "ui_log_config_dialog.h"
#include "ui_ofs_addr_dialog.h"
#include "ui_operator_lot_dialog.h"
#include "ui_option_byte_dialog.h"
#include "ui_set_address_dialog.h"

namespace tavrel::gui {
namespace {

template <class UiForm>
void SetUpFromUi(QDialog& dialog) {
    // The struct holds only pointers; setupUi makes the widgets descendants of the dialog, so they
    // outlive this local.
    UiForm ui;
    ui.setupUi(&dialog);
}

using SetUpUi = void (*)(QDialog&);

const std::map<std::string, SetUpUi>& DialogUis() {
    // A key must equal the form's name() exactly, or MakeFormDialog finds no entry and returns
    // null.
    static const std::map<std::string, SetUpUi> uis = {
        {"TAboutForm", SetUpFromUi<Ui::TAboutForm>},
        {"TCfgCPTxOptForm", SetUpFromUi<Ui::TCfgCPTxOptForm>},
        {"TChipSelForm", SetUpFromUi<Ui::TChipSelForm>},
        {"TConfigSNForm", SetUpFromUi<Ui::TConfigSNForm>},
        {"TFormOfsAddr", SetUpFromUi<Ui::TFormOfsAddr>},
        {"TLogCfgForm", SetUpFromUi<Ui::TLogCfgForm>},
        {"TOperatorLotForm", SetUpFromUi<Ui::TOperatorLotForm>},
        {"TSetAddressForm", SetUpFromUi<Ui::TSetAddressForm>},
    };
    return uis;
}

}  // namespace

FormDialog::FormDialog(Form& form, QWidget* parent, const std::function<void(QDialog&)>& setUpUi)
    : QDialog(parent), form_(form) {
    setUpUi(*this);
    // Every dialog keeps the size it was drawn at.
    setFixedSize(size());
    // Comes after setUpUi because the binder needs the widgets named like the form's controls to
    // exist.
    binder_ = new FormBinder(form, this);
}

std::unique_ptr<FormDialog> MakeFormDialog(Form& form, QWidget* parent) {
    const auto& uis = DialogUis();
    const auto found = uis.find(form.name());
    if (found == uis.end()) return nullptr;
    return std::make_unique<FormDialog>(form, parent, found->second);
}

}  // namespace tavrel::gui
