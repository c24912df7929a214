/*
 * Lets the user pick a target part and brings the main window into line with it. The dialog stores
 * the family in the shared app.chip as its list is filled, and OK passes the list index to
 * ConfirmPart. ShowConfirmedPart then writes the part name into MCUNameEdit; a changed name sets
 * off the chip change handling, which takes the part, then adapts the controls, then shows the
 * choices. ChoosePart and ChoosePartNamed join the same path without the dialog.
 */
#include "shell/chip_selection.h"

#include "chips/catalogue.h"
#include "chips/family_profile.h"
#include "shell/app.h"
#include "shell/image_views.h"
#include "shell/settings_panel.h"
#include "setup/part_setup.h"
#include "text/text_format.h"

namespace tavrel {

TChipSelForm::TChipSelForm(App& app) : Form("TChipSelForm", "ChipSelForm"), app_(app) {
    for (CheckBox* radio : {&RadioButtonLKS, &RadioButtonCPT, &RadioButtonFG, &RadioButtonSC}) radio->setVisible(false);
    // CheckBox runs onClick on unticking too, so each handler tests checked(); otherwise the box
    // losing its mark would fill the list with its own family.
    RadioButtonLKS.onClick = [this] { if (RadioButtonLKS.checked()) FillPartList(ChipFamily::LKS); };
    RadioButtonCPT.onClick = [this] { if (RadioButtonCPT.checked()) FillPartList(ChipFamily::CPT); };
    RadioButtonFG.onClick = [this] { if (RadioButtonFG.checked()) FillPartList(ChipFamily::FG); };
    RadioButtonSC.onClick = [this] { if (RadioButtonSC.checked()) FillPartList(ChipFamily::SC); };
    BitBtnOK.onClick = [this] {
        // The part is confirmed before the close is requested, so app_.chip is already up to date
        // when showModal's caller goes on.
        BitBtnOKClick();
        closeModal(ModalResult::Ok);
    };
    BitBtnNO.onClick = [this] { closeModal(ModalResult::No); };
}

void TChipSelForm::FormShow() { FillPartList(app_.chip.Family); }

void TChipSelForm::FillPartList(ChipFamily family) {
    const FamilyInfo& info = FamilyOf(family);
    // BitBtnOKClick confirms against this stored family, so it must change together with the list
    // whose index it is paired with.
    app_.chip.Family = info.family;
    // Set the radio marks without re-entering this routine through their handlers.
    CheckBox* radios[] = {&RadioButtonLKS, &RadioButtonCPT, &RadioButtonFG, &RadioButtonSC};
    // The array order has to follow the numeric values of ChipFamily: a family of value 2 ticks
    // RadioButtonFG and clears the other three.
    for (int i = 0; i < 4; ++i) {
        auto handler = std::move(radios[i]->onClick);
        radios[i]->setChecked(i == static_cast<int>(info.family));
        radios[i]->onClick = std::move(handler);
    }
    ListBoxCP.setItems({info.parts.begin(), info.parts.end()});
    // setItems keeps an old index that still fits the new list, so the selection is put back on
    // the first part explicitly.
    ListBoxCP.setItemIndex(0);
}

void TChipSelForm::BitBtnOKClick() {
    // With nothing selected itemIndex() is -1, which counts as the first part.
    const int index = ListBoxCP.itemIndex() < 0 ? 0 : ListBoxCP.itemIndex();
    ConfirmPart(app_.chip, app_.state.chipSelected, app_.chip.Family, index);
}

namespace {

// After the dialog: the shown name, which runs the chip change handling when it changes,
// and the size label.
void ShowConfirmedPart(App& app, bool confirmed) {
    // Compared before setText, because afterwards the two names are equal in any case.
    const bool sameName = app.main.MCUNameEdit.text() == app.chip.PartName;
    app.main.MCUNameEdit.setText(app.chip.PartName);
    // Confirming the part already shown changes no text, so the profile does not run; an
    // SC part would keep the data-area size 0 the dialog gave it, so its profile runs.
    if (confirmed && sameName && ProfileOf(app.chip.Family).nvmSize) ApplyFamilyProfile(app, app.chip.Family);
    // Built last, since the profile may have replaced NvmSize by now. FlashKB 64 and NvmSize 512
    // give "64K,EEP=512B".
    app.main.lbFlashSize.setCaption(Printf("%dK,EEP=%dB", app.chip.FlashKB, app.chip.NvmSize));
}

}  // namespace

namespace {

void SetNvmFileMenus(MainForm& main, bool shown) {
    main.LoadNVMDataFile1.setVisible(shown);
    main.SaveNVMDatatoFile1.setVisible(shown);
}

void SetNvmReadWriteMenus(MainForm& main, bool shown) {
    main.ReadOptionByte1.setVisible(shown);
    main.WriteOptionByte1.setVisible(shown);
}

// Where the option step writes NVM data, the window says so and offers its file instead
// of the option choices.
void ShowNvmInPlaceOfOptions(MainForm& main) {
    main.ChkBoxNVM.setCaption("擦写NVM数据");
    main.CheckBoxOpt.setVisible(false);
    main.ButtonLdCFG.setVisible(true);
    main.ChkBoxEnWDT.setVisible(false);
    main.ReadOptionByte1.setCaption("Read &NVM Byte");
    main.WriteOptionByte1.setCaption("&Write NVM Byte");
    main.SpdBtnWrtOPB.setCaption("写NVM Data");
}

// What the family has, shown or hidden; its default choices come with the setup's.
void ApplyProfileToControls(const FamilyProfile& profile, const TargetChip& chip, MainForm& main) {
    SetNvmFileMenus(main, profile.hasNvmFiles);
    // Three cases: without a value the menu items stay as they are, otherwise the value shows or
    // hides them.
    if (profile.hasOptionByteCommands) SetNvmReadWriteMenus(main, *profile.hasOptionByteCommands);
    if (profile.hasReadOutProtection) main.ChkBoxEnROP.setVisible(true);
    if (profile.hasWatchdogOption) main.ChkBoxEnWDT.setVisible(!chip.IsCptA3);
    // Has to follow the watchdog line, because it hides the ChkBoxEnWDT that line may just have
    // shown.
    if (profile.optionStepCarriesNvm) ShowNvmInPlaceOfOptions(main);
}

}  // namespace

void ApplyFamilyProfile(App& app, ChipFamily family) {
    SettingsChoices choices = ChoicesShown(app.main);
    ApplyPartProfile(app, choices, family);
    ApplyProfileToControls(ProfileOf(family), app.chip, app.main);
    ShowChoices(app, choices);
}

void DevButtonClick(App& app) {
    if (!app.ImageFreeToReplace("Chip not changed")) return;
    bool confirmed = false;
    {
        TChipSelForm dialog(app);
        dialog.FormShow();
        app.platform.dialogs.showModal(dialog);
        // Copied out here because the dialog and its result are gone at the end of this block.
        confirmed = dialog.modalResult() == ModalResult::Ok;
    }
    ShowConfirmedPart(app, confirmed);
}

void ChoosePart(App& app, ChipFamily family, int index) {
    ConfirmPart(app.chip, app.state.chipSelected, family, index);
    ShowConfirmedPart(app, true);
}

bool ChoosePartNamed(App& app, const std::string& name) {
    const auto part = FindPart(name);
    if (!part) return false;
    app.chip.Family = part->family;
    ChoosePart(app, part->family, part->index);
    return true;
}

void ShowFamilyControls(App& app) {
    MainForm& main = app.main;
    const FamilyProfile& profile = ProfileOf(NormalizeFamily(static_cast<std::uint8_t>(app.chip.Family)));
    main.ButtonOpt.setVisible(profile.dataArea == DataArea::OptionBytes);
    // Back to a neutral state first: ApplyProfileToControls touches these only for families that
    // need it, so the previous family's button or caption would otherwise remain.
    main.ChkBoxEnWDT.setVisible(false);
    main.ButtonLdCFG.setVisible(false);
    main.ChkBoxNVM.setCaption("擦写数据区");
    main.ChkBoxEnROP.setVisible(profile.hasReadOutProtection);
    ApplyProfileToControls(profile, app.chip, main);
    main.ChkBoxNVM.setVisible(app.chip.NvmSize > 0);
}

void MCUNameEditChange(App& app) {
    if (!app.state.chipSelected) return;
    ClearFlashView(app);
    SettingsChoices choices = ChoicesShown(app.main);
    // Comes before ShowFamilyControls, which decides from app.chip what to show.
    TakeChosenPart(app, choices);
    ShowFamilyControls(app);
    ShowChoices(app, choices);
}

}  // namespace tavrel
