#include "desktop.h"

#include "form_binder.h"
#include "main_window.h"
#include "ui_about_dialog.h"
#include "ui_config_sn_dialog.h"
#include "ui_log_config_dialog.h"
#include "ui_ofs_addr_dialog.h"
#include "ui_option_byte_dialog.h"

namespace tavrel::gui {
namespace {

template <class UiForm>
void SetUpFromUi(QDialog& dialog) {
    UiForm ui;
    ui.setupUi(&dialog);
}

}  // namespace

FormDialog::FormDialog(Form& form, QWidget* parent, const std::function<void(QDialog&)>& setUpUi)
    : QDialog(parent) {
    setUpUi(*this);
    binder_ = new FormBinder(form, this);
}

Desktop::Desktop(Platform& platform, StartupContext startup)
    : app_(std::make_unique<App>(platform)),
      window_(std::make_unique<TTavrelMGxPrg>(*app_, std::move(startup))) {
    DialogForms& forms = app_->dialogs;
    QWidget* owner = window_.get();
    auto make = [owner](Form& form, void (*setUpUi)(QDialog&)) {
        return std::make_unique<FormDialog>(form, owner, setUpUi);
    };
    // The order the program entry creates them in.
    ofsAddr_ = make(forms.TFormOfsAddr, SetUpFromUi<Ui::TFormOfsAddr>);
    configSn_ = make(forms.TConfigSNForm, SetUpFromUi<Ui::TConfigSNForm>);
    logCfg_ = make(forms.TLogCfgForm, SetUpFromUi<Ui::TLogCfgForm>);
    optionBytes_ = make(forms.TCfgCPTxOptForm, SetUpFromUi<Ui::TCfgCPTxOptForm>);
    about_ = make(forms.TAboutForm, SetUpFromUi<Ui::TAboutForm>);
}

Desktop::~Desktop() = default;

QWidget* Desktop::windowWidget() { return window_.get(); }

}  // namespace tavrel::gui
