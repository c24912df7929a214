#include "shell/log_config_form.h"

#include "shell/app.h"

namespace tavrel {

TLogCfgForm::TLogCfgForm(App& app) : Form("TLogCfgForm", "Config Log File."), app_(app) {
    RadioGrpMod.setEnabled(false);
    EditLogName.setEnabled(false);
    SpeedButtonOP.setEnabled(false);
}

// The handlers and the configuration file land with the log files.
void TLogCfgForm::CheckBoxLogClick() {}
void TLogCfgForm::RadioGrpCreatClick() {}
void TLogCfgForm::SpeedButtonOPClick() {}
void TLogCfgForm::OKClick() { closeModal(ModalResult::Ok); }
void TLogCfgForm::FormClose() {}

}  // namespace tavrel
