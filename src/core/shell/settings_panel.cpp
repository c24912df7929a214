/*
 * Moves values between the main window's controls and a SettingsChoices, and on to the app's
 * settings. One table drives both directions: each entry names a control and the member that
 * belongs to it, so reading and showing go through the same list. Gathering and showing the
 * settings both start from the choices on screen and write the result back to the controls.
 */
#include "shell/settings_panel.h"

#include "setup/setting_names.h"
#include "shell/app.h"

namespace tavrel {
namespace {

const Edit& SerialEdit(const MainForm& m, SerialField field) {
    switch (field) {
    case SerialField::Increment: return m.GainEdit;
    case SerialField::Start: return m.SNEdit1;
    case SerialField::Address: return m.AddrEdit;
    }
    // Reached only for a value that matches no case.
    return m.SNEdit1;
}

}  // namespace

SettingsChoices ChoicesShown(const MainForm& main) {
    SettingsChoices choices;
    for (const SettingName& entry : SettingNames()) {
        // The casts below are unchecked: an entry's name must exist in the form, and its kind must
        // match that control's type.
        const Control* control = main.find(std::string(entry.name));
        switch (entry.kind) {
        case SettingKind::Box: choices.*(entry.box) = static_cast<const CheckBox*>(control)->checked(); break;
        case SettingKind::Text:
            // A text entry may have no member; its control is then skipped here and in
            // ShowChoices.
            if (entry.text) choices.*(entry.text) = static_cast<const Edit*>(control)->text();
            break;
        case SettingKind::Choice: choices.*(entry.number) = static_cast<const RadioGroup*>(control)->itemIndex(); break;
        case SettingKind::Number: choices.*(entry.number) = static_cast<const SpinEdit*>(control)->value(); break;
        case SettingKind::None: break;
        }
    }
    return choices;
}

void ShowChoices(App& app, const SettingsChoices& choices) {
    MainForm& m = app.main;
    // Set aside while the controls are filled and put back at the end, so that a tick set by code
    // does not run the click handler.
    auto decimalHandler = std::move(m.ChkBoxSNDP.onClick);
    for (const SettingName& entry : SettingNames()) {
        Control* control = m.find(std::string(entry.name));
        switch (entry.kind) {
        case SettingKind::Box: static_cast<CheckBox*>(control)->setChecked(choices.*(entry.box)); break;
        case SettingKind::Text:
            if (entry.text) static_cast<Edit*>(control)->setText(choices.*(entry.text));
            break;
        case SettingKind::Choice: static_cast<RadioGroup*>(control)->setItemIndex(choices.*(entry.number)); break;
        case SettingKind::Number: static_cast<SpinEdit*>(control)->setValue(choices.*(entry.number)); break;
        case SettingKind::None: break;
        }
    }
    m.ChkBoxSNDP.onClick = std::move(decimalHandler);
}

void GatherProgrammingSettings(App& app) {
    SettingsChoices choices = ChoicesShown(app.main);
    try {
        // The choices are passed on to ShowChoices in both outcomes, so the controls show them
        // before an error leaves this function too.
        GatherSettings(app.settings, choices, app.chip);
    } catch (const SerialTextError& error) {
        // A typed number that is not one takes the focus, so the operator sees which to mend.
        ShowChoices(app, choices);
        app.main.focus(SerialEdit(app.main, error.field));
        throw;
    }
    ShowChoices(app, choices);  // a count limit of 0 unticks its box
}

void ShowProgrammingSettings(App& app, std::uint8_t projectFlags) {
    // Starting from the controls lets a choice that ShowSettings does not change keep the value on
    // screen.
    SettingsChoices choices = ChoicesShown(app.main);
    ShowSettings(app.settings, choices, projectFlags, app.chip, app.panel);
    ShowChoices(app, choices);
}

void ChkBoxAutoClick(App& app) {
    const bool on = app.main.ChkBoxAuto.checked();
    app.main.SpinEditIn.setEnabled(on);
    app.main.SpinEditOut.setEnabled(on);
}

void CheckBoxCtrlClick(App& app) {
    const bool on = app.main.CheckBoxCtrl.checked();
    app.main.SpinEditNum.setEnabled(on);
    app.settings.countLimitOn = on ? 0x0F : 0x00;
}

}  // namespace tavrel
