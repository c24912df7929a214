#include "shell/settings_panel.h"

#include <algorithm>

#include "chips/family_profile.h"
#include "shell/app.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

std::uint8_t WithBit(std::uint8_t value, int bit, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    return static_cast<std::uint8_t>(on ? (value | mask) : (value & ~mask));
}

bool Bit(std::uint32_t value, int bit) { return (value >> bit) & 1u; }

std::uint8_t Switch(bool on) { return on ? 0x0F : 0x00; }

// A choice the group does not offer (from a damaged project or another build's) is shown
// and used as the nearest one it has, and the panel says so.
void SetChoiceFromProject(App& app, RadioGroup& group, int index) {
    const int last = static_cast<int>(group.items().size()) - 1;
    const int offered = std::clamp(index, 0, last);
    if (offered != index) {
        std::string caption = group.caption();
        caption.erase(0, caption.find_first_not_of(' '));
        caption.erase(caption.find_last_not_of(' ') + 1);
        app.panel.AddMessageLine(Printf("The project's choice %d of \"%s\" is not offered; \"%s\" is used.", index,
                                        caption.c_str(), group.items()[offered].c_str()));
    }
    group.setItemIndex(offered);
}

// A project value the spin edit does not take is shown and used as the nearest it takes,
// and the panel says so.
void SetValueFromProject(App& app, SpinEdit& spin, long long value) {
    const long long used = std::clamp<long long>(value, spin.minimum(), spin.maximum());
    if (used != value)
        app.panel.AddMessageLine(Printf("The project's value %lld of %s is outside %d-%d; %lld is used.", value,
                                        spin.name().c_str(), spin.minimum(), spin.maximum(), used));
    spin.setValue(static_cast<int>(used));
}

// A typed number that is not one names its field, and the field takes the focus, so the
// operator sees which of the three to mend.
template <class Reader>
std::int64_t ReadField(MainForm& m, const Edit& field, const Label& label, Reader read) {
    try {
        return read(field.text());
    } catch (const ConvertError&) {
        m.focus(field);
        std::string name = label.caption();
        const std::string colon = "：";
        if (name.size() >= colon.size() && name.compare(name.size() - colon.size(), colon.size(), colon) == 0)
            name.resize(name.size() - colon.size());
        throw ConvertError(field.text(), name);
    }
}

}  // namespace

void GatherProgrammingSettings(App& app) {
    MainForm& m = app.main;
    ProgrammingSettings& s = app.settings;

    s.snFlags = static_cast<std::uint8_t>((s.snFlags & 0x0C) | 0x40);
    s.snFlags = WithBit(s.snFlags, 5, m.SNOrderChk.checked());
    s.snFlags = WithBit(s.snFlags, 7, m.ChkBoxDpFS.checked());

    // Both level bits follow the choice shown, so a value the group cannot show is never sent.
    s.interfaceFlags = static_cast<std::uint8_t>((s.interfaceFlags & ~0x03) | (m.RadioGpVolt.itemIndex() == 0 ? 0 : 1));
    s.interfaceFlags = WithBit(s.interfaceFlags, 5, m.CheckBoxOpt.checked());

    s.powerFlags = static_cast<std::uint8_t>((m.ChkBoxVDD.checked() ? 0x00 : 0x10) | (m.RadioGrpRST.itemIndex() & 0x03));
    if (m.CheckBoxRun.checked()) s.powerFlags |= 0x04;
    s.powerFlags = WithBit(s.powerFlags, 7, m.ChkBoxRunSHT.checked());

    s.checkFlags = WithBit(s.checkFlags, 0, m.ChkBoxBlkEr.checked());
    s.checkFlags = WithBit(s.checkFlags, 7, m.ChkBoxEnROP.checked());

    s.optionWrite = (OptionStepCarriesNvm(app.chip) ? m.ChkBoxNVM.checked() : m.CheckBoxOpt.checked()) ? 1 : 0;
    s.nvmWrite = m.ChkBoxNVM.checked() ? 1 : 0;
    s.memoryFlags = WithBit(s.memoryFlags, 4, m.ChkBoxEnWDT.checked());
    s.memoryFlags = WithBit(WithBit(s.memoryFlags, 0, m.ChkBoxNVM.checked()), 1, m.ChkBoxNVM.checked());

    s.autoDetect = Switch(m.ChkBoxAuto.checked());
    s.chipInTime = static_cast<std::uint8_t>(m.SpinEditIn.value() / 30);
    s.chipOutTime = static_cast<std::uint8_t>(m.SpinEditOut.value() / 30);
    s.powerUpTime = static_cast<std::uint8_t>(m.SpinEditVddTim.value() / 10);
    s.powerDownTime = static_cast<std::uint8_t>(m.SpinEditPwdTim.value() / 10);
    s.runTime = static_cast<std::uint16_t>(m.SpinEditRTM.value() / 10);

    s.countLimitOn = Switch(m.CheckBoxCtrl.checked());
    s.countLimit = static_cast<std::uint32_t>(m.SpinEditNum.value());
    if (s.countLimit == 0) m.CheckBoxCtrl.setChecked(false);

    s.snSize = 4;
    s.snEnabled = Switch(m.CheckBoxSN.checked());
    s.snIncrement = static_cast<std::uint16_t>(ReadField(m, m.GainEdit, m.LabelSnGain, StrToInt));
    s.snValue = static_cast<std::uint32_t>(ReadField(m, m.SNEdit1, m.LabelSNC, StrToInt64));
    s.snAddress = static_cast<std::uint32_t>(ReadField(m, m.AddrEdit, m.LabelSNAddr, StrToInt64));
}

void ShowProgrammingSettings(App& app, std::uint8_t projectFlags) {
    MainForm& m = app.main;
    const ProgrammingSettings s = app.settings;  // handlers below may write the record

    SetChoiceFromProject(app, m.RadioGpVolt, s.interfaceFlags & 0x03);
    m.CheckBoxOpt.setChecked(Bit(s.interfaceFlags, 5));
    m.ChkBoxVDD.setChecked(!Bit(s.powerFlags, 4));
    m.CheckBoxRun.setChecked(Bit(s.powerFlags, 2));
    m.ChkBoxRunSHT.setChecked(Bit(s.powerFlags, 7));
    m.ChkBoxBlkEr.setChecked(Bit(s.checkFlags, 0));
    m.ChkBoxEnROP.setChecked(Bit(s.checkFlags, 7));
    // Where the option step carries the NVM, optionWrite is the NVM box's: the option box
    // keeps its own bit, or the next gathering would send a bit the project did not hold.
    if (!OptionStepCarriesNvm(app.chip)) m.CheckBoxOpt.setChecked(s.optionWrite != 0);
    m.ChkBoxEnWDT.setChecked(Bit(s.memoryFlags, 4));
    m.ChkBoxNVM.setChecked((s.memoryFlags & 0x03) != 0);
    SetChoiceFromProject(app, m.RadioGrpRST, s.powerFlags & 0x03);
    m.ChkBoxAuto.setChecked(s.autoDetect != 0);

    SetValueFromProject(app, m.SpinEditIn, s.chipInTime * 30);
    SetValueFromProject(app, m.SpinEditOut, s.chipOutTime * 30);
    SetValueFromProject(app, m.SpinEditVddTim, s.powerUpTime * 10);
    SetValueFromProject(app, m.SpinEditPwdTim, s.powerDownTime * 10);
    SetValueFromProject(app, m.SpinEditRTM, s.runTime * 10);

    m.CheckBoxCtrl.setChecked(s.countLimitOn != 0);
    if (s.countLimitOn == 0) {
        m.SpinEditNum.setValue(0);
        m.CheckBoxCtrl.setChecked(false);
    } else {
        SetValueFromProject(app, m.SpinEditNum, s.countLimit);
        m.CheckBoxCtrl.setChecked(s.countLimit != 0);
    }

    m.CheckBoxSN.setChecked(s.snEnabled != 0);
    m.GainEdit.setText(Printf("0x%02X", s.snIncrement));
    m.SNOrderChk.setChecked(Bit(s.snFlags, 5));
    m.ChkBoxDpFS.setChecked(Bit(s.snFlags, 7));  // hidden, but gathered into every command
    // Setting the decimal box must not rewrite SNEdit1 from its old text here.
    auto decimalHandler = std::move(m.ChkBoxSNDP.onClick);
    m.ChkBoxSNDP.setChecked(Bit(projectFlags, 0));
    m.ChkBoxSNDP.onClick = std::move(decimalHandler);
    if (s.snEnabled != 0) {
        m.SNEdit1.setText(m.ChkBoxSNDP.checked() ? Printf("%d", static_cast<std::int32_t>(s.snValue))
                                                 : Printf("0x%08X", s.snValue));
        m.AddrEdit.setText(Printf("0x%08X", s.snAddress));
    } else {
        m.SNEdit1.setText("0x00000000");
        m.AddrEdit.setText("0x0000FFF0");
    }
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
