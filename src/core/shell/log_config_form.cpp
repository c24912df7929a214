/*
 * Runs the dialog that decides whether and where the exit log is written. The click handlers keep
 * the dependent controls enabled or disabled to match the choices, OK refuses an empty customer
 * file name, and closing saves the configuration. Reading the saved configuration sets the same
 * controls, so these handlers run then too.
 */
#include "shell/log_config_form.h"

#include "shell/app.h"
#include "shell/log_files.h"

namespace tavrel {

TLogCfgForm::TLogCfgForm(App& app) : Form("TLogCfgForm", "Config Log File."), app_(app) {
    RadioGrpMod.setEnabled(false);
    EditLogName.setEnabled(false);
    SpeedButtonOP.setEnabled(false);
    CheckBoxLog.onClick = [this] { CheckBoxLogClick(); };
    RadioGrpCreat.onClick = [this] { RadioGrpCreatClick(); };
    SpeedButtonOP.onClick = [this] { SpeedButtonOPClick(); };
    OK.onClick = [this] { OKClick(); };
}

void TLogCfgForm::CheckBoxLogClick() {
    const bool on = CheckBoxLog.checked();
    RadioGrpCreat.setEnabled(on);
    RadioGrpMod.setEnabled(on);
    SpeedButtonOP.setEnabled(on);
    EditLogName.setEnabled(on);
}

void TLogCfgForm::RadioGrpCreatClick() {
    // Choosing either way of naming the log resets the file mode, so a saved mode must be applied
    // after this choice, not before it.
    RadioGrpMod.setItemIndex(0);
    const bool customer = RadioGrpCreat.itemIndex() == 1;
    RadioGrpMod.setEnabled(customer);
    SpeedButtonOP.setEnabled(customer);
    EditLogName.setEnabled(customer);
}

// A save dialog, because the log named here is often one the exit log is yet to create;
// an open dialog accepts only files that exist.
void TLogCfgForm::SpeedButtonOPClick() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Log Files(*.Log,*.Txt)", "*.log;*.Txt"}};
    dialog.defaultExtension = "*.log";
    dialog.filterIndex = 1;
    if (const auto choice = app_.prompts().saveFile(dialog)) EditLogName.setText(choice->path);
}

void TLogCfgForm::OKClick() {
    // Only a customer-named log needs a name; returning here keeps the dialog open.
    if (RadioGrpCreat.itemIndex() == 1 && EditLogName.text().empty()) {
        app_.prompts().info("请输入有效的Log文件名称！");
        focus(EditLogName);
        return;
    }
    closeModal(ModalResult::Ok);
}

void TLogCfgForm::FormClose() { WriteLogConfiguration(app_); }

}  // namespace tavrel
