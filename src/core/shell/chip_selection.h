#pragma once
// Picking the target part: the chip dialog, the chooser button and the chip change
// handling that runs when the shown part name changes.

#include "chips/target_chip.h"
#include "shell/controls.h"

namespace tavrel {

class App;

// Created anew each time the chooser button is pressed.
class TChipSelForm : public Form {
public:
    explicit TChipSelForm(App& app);
    ListBox ListBoxCP{*this, "ListBoxCP"};
    Button BitBtnOK{*this, "BitBtnOK", "OK"};
    Button BitBtnNO{*this, "BitBtnNO", "No"};
    CheckBox RadioButtonLKS{*this, "RadioButtonLKS", "凌鸥创新"};
    CheckBox RadioButtonCPT{*this, "RadioButtonCPT", "启攀微"};
    CheckBox RadioButtonFG{*this, "RadioButtonFG", "方为半导体"};
    CheckBox RadioButtonSC{*this, "RadioButtonSC", "士兰微"};

    void FormShow();
    void FillPartList(ChipFamily family);
    void BitBtnOKClick();

private:
    App& app_;
};

// Completes the chip's memory map and defaults for its family after a part has been
// confirmed (the setup's ApplyPartProfile), and adapts the family-specific controls.
void ApplyFamilyProfile(App& app, ChipFamily family);

void DevButtonClick(App& app);
// What choosing a part in the dialog and confirming it does, without the dialog.
void ChoosePart(App& app, ChipFamily family, int index);
// The same by catalogue name (a trailing blank may be left out); false when unknown.
bool ChoosePartNamed(App& app, const std::string& name);
// The chip change handling: the setup's, then the family's controls and choices.
void MCUNameEditChange(App& app);
// The controls the confirmed part's family has, shown or hidden, and their captions.
void ShowFamilyControls(App& app);

}  // namespace tavrel
