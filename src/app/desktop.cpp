#include "desktop.h"

#include "main_window.h"

namespace tavrel::gui {

Desktop::Desktop(Platform& platform, StartupContext startup)
    : app_(std::make_unique<App>(platform)),
      window_(std::make_unique<TTavrelMGxPrg>(*app_, std::move(startup))) {
    DialogForms& forms = app_->dialogs;
    QWidget* owner = window_.get();
    // The order the program entry creates them in.
    ofsAddr_ = MakeFormDialog(forms.TFormOfsAddr, owner);
    configSn_ = MakeFormDialog(forms.TConfigSNForm, owner);
    logCfg_ = MakeFormDialog(forms.TLogCfgForm, owner);
    optionBytes_ = MakeFormDialog(forms.TCfgCPTxOptForm, owner);
    about_ = MakeFormDialog(forms.TAboutForm, owner);
}

Desktop::~Desktop() = default;

QWidget* Desktop::windowWidget() { return window_.get(); }

}  // namespace tavrel::gui
