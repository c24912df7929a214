#include "chips/family_profile.h"

#include <algorithm>
#include <cstring>

#include "chips/catalogue.h"
#include "shell/app.h"

namespace tavrel {
namespace {

constexpr int kVolt33 = 0;
constexpr int kVolt50 = 1;

void SetFlashRange(TargetChip& chip, std::uint32_t start) {
    chip.FlashStart = start;
    chip.FlashEnd = start + static_cast<std::uint32_t>(chip.FlashKB) * 1024u - 1u;
}

void SetNvmFileMenus(MainForm& main, bool shown) {
    main.LoadNVMDataFile1.setVisible(shown);
    main.SaveNVMDatatoFile1.setVisible(shown);
}

void SetNvmReadWriteMenus(MainForm& main, bool shown) {
    main.ReadOptionByte1.setVisible(shown);
    main.WriteOptionByte1.setVisible(shown);
}

void EraseOptionImage(App& app) { std::fill_n(app.images.OptionImage.begin(), 128, 0xFF); }

// The complements of the erased write-protection bytes 8, 9, 12 and 13.
void SetWriteProtectComplements(App& app) {
    for (int i : {10, 11, 14, 15}) app.images.OptionImage[i] = 0x00;
}

void SetFlagBytes(App& app, std::uint8_t sn, std::uint8_t memory, std::uint8_t check) {
    app.settings.snFlags = sn;
    app.settings.memoryFlags = memory;
    app.settings.checkFlags = check;
}

void ApplyLks(App& app) {
    MainForm& main = app.main;
    TargetChip& chip = app.chip;
    main.RadioGpVolt.setItemIndex(kVolt33);
    SetNvmFileMenus(main, true);
    SetNvmReadWriteMenus(main, false);
    main.CheckBoxOpt.setChecked(false);
    chip.PageSize = 1024;
    chip.PageCount = chip.FlashKB;
    SetFlagBytes(app, 0x00, 0x42, 0x00);
    chip.FamilyFlags = 0x00;
    chip.NvmStart = 0x00000000;
    chip.NvmEnd = 0x000003FF;
    SetFlashRange(chip, 0x00000000);
}

void ApplyFg(App& app) {
    MainForm& main = app.main;
    TargetChip& chip = app.chip;
    main.RadioGpVolt.setItemIndex(kVolt33);
    main.CheckBoxOpt.setChecked(true);
    main.ChkBoxEnROP.setVisible(true);
    SetNvmFileMenus(main, false);
    EraseOptionImage(app);
    chip.PageSize = 256;
    chip.PageCount = static_cast<std::uint16_t>(chip.FlashKB * 4);
    SetFlagBytes(app, 0x0C, 0x00, 0x00);
    chip.FamilyFlags = 0x00;
    chip.NvmStart = 0x08010000;
    chip.NvmEnd = 0x080100FF;
    SetFlashRange(chip, 0x08000000);
    SetWriteProtectComplements(app);
}

void ApplyCpt(App& app) {
    MainForm& main = app.main;
    TargetChip& chip = app.chip;
    chip.OptionDataLength = 32;
    chip.IsCptA3 = chip.PartName.compare(0, 13, "CPT2816Cxx-A3") == 0;
    main.RadioGpVolt.setItemIndex(kVolt50);
    SetNvmFileMenus(main, false);
    SetNvmReadWriteMenus(main, true);
    main.CheckBoxOpt.setChecked(true);
    main.ChkBoxEnWDT.setVisible(!chip.IsCptA3);
    if (chip.IsCptA3) main.ChkBoxEnWDT.setChecked(false);
    EraseOptionImage(app);
    chip.PageSize = 1024;
    chip.PageCount = chip.FlashKB;
    SetFlagBytes(app, 0x00, 0x00, 0x00);
    chip.FamilyFlags = 0x01;
    chip.AuxStart = 0x08010000;
    chip.NvmStart = 0x08010000;
    chip.NvmEnd = 0x080103FF;
    SetFlashRange(chip, 0x08000000);
    SetWriteProtectComplements(app);
}

void ApplySc(App& app) {
    MainForm& main = app.main;
    TargetChip& chip = app.chip;
    chip.OptionDataLength = 0;
    main.ChkBoxNVM.setCaption("擦写NVM数据");
    main.RadioGpVolt.setItemIndex(kVolt50);
    main.CheckBoxOpt.setVisible(false);
    main.CheckBoxOpt.setChecked(false);
    main.ButtonLdCFG.setVisible(true);
    main.ChkBoxEnWDT.setVisible(false);
    main.ChkBoxEnWDT.setChecked(false);
    SetNvmFileMenus(main, true);
    SetNvmReadWriteMenus(main, true);
    main.ReadOptionByte1.setCaption("Read &NVM Byte");
    main.WriteOptionByte1.setCaption("&Write NVM Byte");
    main.SpdBtnWrtOPB.setCaption("写NVM Data");
    EraseOptionImage(app);
    SetFlagBytes(app, 0x08, 0x00, 0x00);
    chip.FamilyFlags = chip.FlashKB < 64 ? 0x01 : 0x00;
    chip.AuxStart = 0x00000000;
    chip.NvmSize = 512;
    chip.NvmStart = 0x00000000;
    chip.NvmEnd = 0x000001FF;
    chip.PageSize = 1024;
    chip.PageCount = chip.FlashKB;
    SetFlashRange(chip, 0x00000000);
}

}  // namespace

void ResetCptOptionBytes(App& app) {
    EraseOptionImage(app);
    SetWriteProtectComplements(app);
    app.chip.OptionDataLength = 32;
    std::copy_n(app.images.OptionImage.begin(), 128, app.images.NvmImage.begin());
}

void ApplyFamilyProfile(App& app, ChipFamily family) {
    switch (NormalizeFamily(static_cast<std::uint8_t>(family))) {
    case ChipFamily::LKS: ApplyLks(app); break;
    case ChipFamily::CPT: ApplyCpt(app); break;
    case ChipFamily::FG: ApplyFg(app); break;
    case ChipFamily::SC: ApplySc(app); break;
    }
}

}  // namespace tavrel
