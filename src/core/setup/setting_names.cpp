/*
 * Lets a setting be changed by a control's name and a text value. One table, built on first use,
 * ties names to SettingsChoices fields through member pointers; ApplyNamedSetting finds the entry,
 * converts and checks the value by the entry's kind, and stores it. Some boxes and the two texts
 * held by the station also change the station itself. Names of controls that hold no setting are
 * listed as well, so they are refused with a different message from unknown names.
 */
#include "setup/setting_names.h"

#include <algorithm>

#include "setup/part_setup.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

using C = SettingsChoices;

// The member must not be null, because ApplyNamedSetting dereferences it for every Box entry.
SettingName Box(std::string_view name, bool C::*member) {
    SettingName entry;
    entry.name = name;
    entry.kind = SettingKind::Box;
    entry.box = member;
    return entry;
}

// A null member marks a text kept by the station instead of the choices; ApplyNamedSetting then
// hands the value to SetStationText.
SettingName Text(std::string_view name, std::string C::*member) {
    SettingName entry;
    entry.name = name;
    entry.kind = SettingKind::Text;
    entry.text = member;
    return entry;
}

// Both bounds are inclusive and are checked when a value is applied, not here.
SettingName Number(std::string_view name, int C::*member, int minimum, int maximum) {
    SettingName entry;
    entry.name = name;
    entry.kind = SettingKind::Number;
    entry.number = member;
    entry.minimum = minimum;
    entry.maximum = maximum;
    return entry;
}

// The value stored is the item's index, so the highest one follows from the list: three items give
// a maximum of 2. The size has to be read before the list is moved into the entry.
SettingName Choice(std::string_view name, int C::*member, std::string_view caption,
                   std::vector<std::string_view> items) {
    SettingName entry;
    entry.name = name;
    entry.kind = SettingKind::Choice;
    entry.number = member;
    entry.maximum = static_cast<int>(items.size()) - 1;
    entry.caption = caption;
    entry.items = std::move(items);
    return entry;
}

// Leaves the kind at SettingName's default, which ApplyNamedSetting has to see as
// SettingKind::None to refuse the name.
SettingName None(std::string_view name) {
    SettingName entry;
    entry.name = name;
    return entry;
}

// Names should stay unique, since FindSettingName returns the first match and a later duplicate
// would never be reached. The views in the entries point at string literals, so they outlive the
// table.
std::vector<SettingName> MakeNames() {
    std::vector<SettingName> names;
    for (std::string_view name : {"PanelBtns", "SpdBtnExit", "SpdBtnOpen", "SpdBtnLoadMore", "SpdBtnDownLoad",
                                  "SpdBtnLdPrj", "AutoSpdBtn", "SpdBtnBlankChk", "SpdBtnErase", "SpdBtnProg",
                                  "SpdBtnVerify", "SpdBtnWrtOPB", "ChipSett", "TabSheetFlash", "TabSheetEEP",
                                  "ViewPageCtrl", "HexViewer", "EEPDataView", "GroupBoxChip", "LabelMcu"})
        names.push_back(None(name));
    names.push_back(Text("MCUNameEdit", nullptr));  // the station's chip-name text
    for (std::string_view name : {"DevButton", "LabelFlash", "lbFlashSize"}) names.push_back(None(name));
    // Item order matters: ApplyPartProfile writes the profile's supply value into this same field
    // as a number, and here 0 is 3.3V and 1 is 5.0V.
    names.push_back(Choice("RadioGpVolt", &C::supplyLevel, " 接口电平 ", {"3.3V", "5.0V"}));
    names.push_back(Choice("RadioGroupBitF", &C::programmingSpeed, " 编程速度 ", {"Slow SWCLK", "Fast SWCLK"}));
    names.push_back(Box("ChkBoxBlkEr", &C::stopWhenNotBlank));
    names.push_back(Box("ChkBoxEnROP", &C::readOutProtection));
    names.push_back(Box("ChkBoxNVM", &C::nvmData));
    names.push_back(Box("ChkBoxEnWDT", &C::watchdog));
    names.push_back(Box("CheckBoxOpt", &C::optionBytes));
    names.push_back(None("ButtonOpt"));
    names.push_back(None("ButtonLdCFG"));
    // SetStationText recognises this entry by its exact name, so the two spellings must change
    // together; other null-member texts are taken as the chip name.
    names.push_back(Text("ProductEdit", nullptr));  // the station's product-name text
    for (std::string_view name : {"GroupBoxFunc", "TabSheet1", "TabSheet2", "TabSheet3", "PageControlSet", "LabelSNC"})
        names.push_back(None(name));
    names.push_back(Text("SNEdit1", &C::serialStart));
    names.push_back(None("LabelSnGain"));
    names.push_back(Text("GainEdit", &C::serialIncrement));
    names.push_back(None("LabelSNRange"));
    names.push_back(Text("SNRangeEdit", &C::serialRange));
    names.push_back(None("LabelSNAddr"));
    names.push_back(Text("AddrEdit", &C::serialAddress));
    names.push_back(Box("SNOrderChk", &C::bigEndianSerial));
    names.push_back(Box("CheckBoxSN", &C::serialNumbers));
    names.push_back(Box("ChkBoxPCSN", &C::hostSerialNumbers));
    names.push_back(Box("ChkBoxSNDP", &C::decimalSerial));
    names.push_back(None("ButtonCfgSN"));
    names.push_back(None("LabelNum"));
    names.push_back(Number("SpinEditNum", &C::countLimit, 0, 999999999));
    names.push_back(Box("CheckBoxCtrl", &C::countLimitOn));
    names.push_back(Box("ChkBoxAuto", &C::autoDetect));
    names.push_back(None("LabelIn"));
    names.push_back(Number("SpinEditIn", &C::chipInMs, 300, 1500));
    names.push_back(None("LabelOut"));
    names.push_back(Number("SpinEditOut", &C::chipOutMs, 300, 2000));
    names.push_back(Box("ChkBoxRunSHT", &C::runThenShut));
    names.push_back(Number("SpinEditRTM", &C::runMs, 100, 2000));
    names.push_back(None("LabelRTM"));
    names.push_back(Box("ChkBoxDpFS", &C::showFileChecksum));
    names.push_back(Box("ChkBoxVDD", &C::powerOffAfter));
    names.push_back(Box("CheckBoxRun", &C::runAfter));
    names.push_back(None("LabelVddTim"));
    names.push_back(Number("SpinEditVddTim", &C::powerUpMs, 100, 2000));
    names.push_back(None("LabelPwdTim"));
    names.push_back(Number("SpinEditPwdTim", &C::powerDownMs, 10, 2000));
    names.push_back(Choice("RadioGrpRST", &C::resetOutput, "复位信号（RESET）",
                           {"输出常低电平", "关闭输出(高阻)", "输出复位后关闭"}));
    for (std::string_view name :
         {"GroupBoxComm", "LabelDevice", "ComboBoxCOM", "BitBtnFindDev", "InfoPanel", "InfoMemo", "Gauge1", "Gauge2",
          "Gauge3", "Gauge4", "Gauge5", "Gauge6", "Gauge7", "Gauge8", "StatusBarX", "File1", "Execute1",
          "LoadNVMDataFile1", "SaveFile1", "SaveNVMDatatoFile1", "SavetoProjectFile1", "LoadFromProjectFile1",
          "ConfigLogFile1", "ProductionRecord1", "OperatorAndLot1", "Exit1", "Command1", "SelectChip1", "Download1",
          "AutoProgram1", "BlankCheck1", "EraseChip1", "Programming1", "Verification1", "ReadOptionByte1", "WriteOptionByte1",
          "ReadMG32xxChipID1", "ReadUidAfterAuto1",
          "ReadChipMemory1", "DoFirmwareUpgrade1", "StartOfflineProgrm1", "ReadAddress1",
          "View1", "StationView1", "Help1", "About1", "ClearInformation1", "CopytoCli1", "LoadFileOTP",
          "SaveBuffer1", "Timer1", "Timer2"})
        names.push_back(None(name));
    return names;
}

// What the window's handlers do when a box changes.
void BoxChanged(Station& station, SettingsChoices& choices, bool SettingsChoices::*box) {
    // These two switches are copied into the station's settings at once, without waiting for the
    // next gathering.
    if (box == &C::serialNumbers) station.settings.snEnabled = Switch(choices.serialNumbers);
    if (box == &C::countLimitOn) station.settings.countLimitOn = Switch(choices.countLimitOn);
    if (box == &C::decimalSerial) {
        // The start number is shown again in the other base; a text that does not read is
        // said, and stays as typed.
        try {
            // The cast keeps the low 32 bits, so 4294967296 would become 0. The choice already
            // holds its new value here, so the number is written back in the newly chosen base.
            const auto value = static_cast<std::uint32_t>(StrToInt64(choices.serialStart));
            choices.serialStart = SerialStartText(value, choices.decimalSerial);
        } catch (const ConvertError& error) {
            // Caught here, so the box stays changed and ApplyNamedSetting reports no error of its
            // own; the operator hears of it through the prompt.
            station.prompts().error(error.what());
        }
    }
}

// The two texts the station keeps as the window's edits show them.
void SetStationText(Station& station, SettingsChoices& choices, std::string_view name, const std::string& value) {
    if (name == "ProductEdit") {
        station.recordProductName = value;
        return;
    }
    // An unchanged name must stop here, because TakeChosenPart would otherwise drop the loaded
    // file and reset the family's choices.
    if (station.recordChipName == value) return;
    // Only the shown text is set; the catalogue is not searched as in ChoosePartNamed, and the
    // handling that follows works on the part already in station.chip.
    station.recordChipName = value;
    // The chip change handling runs as on every change of the shown name.
    TakeChosenPart(station, choices);
}

}  // namespace

// The static table is built once and not changed afterwards, so spans and entry pointers taken
// from it stay valid.
std::span<const SettingName> SettingNames() {
    static const std::vector<SettingName> names = MakeNames();
    return names;
}

// The match is exact, including case; null means the table has no such name.
const SettingName* FindSettingName(std::string_view name) {
    const auto names = SettingNames();
    const auto found = std::find_if(names.begin(), names.end(), [&](const SettingName& n) { return n.name == name; });
    return found == names.end() ? nullptr : &*found;
}

// The member must be one that a Choice or Number entry in the table points to, as the search
// result is dereferenced directly.
const SettingName& SettingNameOf(int SettingsChoices::*member) {
    const auto names = SettingNames();
    return *std::find_if(names.begin(), names.end(), [&](const SettingName& n) { return n.number == member; });
}

// Returns nothing when the value was taken, otherwise the text that says why not. A refused value
// leaves the choices as they were, because conversion and range checks come before the assignment.
std::optional<std::string> ApplyNamedSetting(Station& station, SettingsChoices& choices, std::string_view name,
                                             const std::string& value) {
    const SettingName* entry = FindSettingName(name);
    const std::string named(name);
    // An owned copy, since a string_view need not end in a zero and Printf below needs a C string.
    if (!entry) return "no control named " + named;
    try {
        switch (entry->kind) {
        case SettingKind::Box: {
            // Any non-zero integer ticks the box, so "2" and "-1" count as on.
            const bool on = StrToInt(value) != 0;
            bool& box = choices.*(entry->box);
            // Setting a box to the state it already has skips BoxChanged, so the serial start text
            // is not converted again.
            if (box == on) break;
            // Stored before BoxChanged, which reads the new state from the choices.
            box = on;
            BoxChanged(station, choices, entry->box);
            break;
        }
        case SettingKind::Text:
            // Stored as typed, with no check here; a serial range that is not an integer, for
            // example, only fails when StartWithChoices converts it.
            if (entry->text) choices.*(entry->text) = value;
            else SetStationText(station, choices, name, value);
            break;
        case SettingKind::Choice: {
            const int index = StrToInt(value);
            // With two items the maximum is 1, so "2" for RadioGpVolt gives "RadioGpVolt takes 0
            // to 1".
            if (index < 0 || index > entry->maximum) return named + " takes 0 to " + std::to_string(entry->maximum);
            choices.*(entry->number) = index;
            break;
        }
        case SettingKind::Number: {
            // SpinEditIn, for example, takes 300 but refuses 299; values are not clamped to the
            // range.
            const int number = StrToInt(value);
            if (number < entry->minimum || number > entry->maximum)
                return Printf("%s takes %d to %d", named.c_str(), entry->minimum, entry->maximum);
            choices.*(entry->number) = number;
            break;
        }
        case SettingKind::None: return named + " is not a setting";
        }
    } catch (const ConvertError& error) {
        // Serves the Box, Choice and Number conversions alike, putting the control's name before
        // the converter's text.
        return named + ": " + error.what();
    }
    return std::nullopt;
}

}  // namespace tavrel
