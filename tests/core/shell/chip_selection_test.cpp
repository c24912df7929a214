// The chip dialog's confirm step, the chip change handling and the family profiles it
// applies, driven as the operator drives them.

#include "shell/chip_selection.h"

#include <gtest/gtest.h>

#include <optional>

#include "app_fixture.h"
#include "chips/catalogue.h"

namespace tavrel {
namespace {

using testing::AppFixture;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ChipSelection : public AppFixture {};

TEST_F(ChipSelection, noBeforeAnyConfirmEmptiesTheNameAndWritesNoMessage) {
    // The final check compares with this count instead of with zero, so lines already in the panel
    // do not disturb it.
    const auto before = lines().size();
    // The script has to be queued before the click, because the dialog is shown, acted on and
    // closed inside click(). The expectations below then see the finished result.
    fakes.dialogs.scripts.push_back([](Form& form) { static_cast<TChipSelForm&>(form).BitBtnNO.click(); });
    app->main.DevButton.click();
    EXPECT_EQ(fakes.dialogs.shown, std::vector<std::string>{"TChipSelForm"});
    EXPECT_EQ(app->main.MCUNameEdit.text(), "");
    EXPECT_EQ(app->main.lbFlashSize.caption(), "128K,EEP=0B");
    EXPECT_FALSE(app->state.chipSelected);
    EXPECT_EQ(lines().size(), before);
}

TEST_F(ChipSelection, dialogListsTheCurrentFamily) {
    // Filled from inside the script, while the dialog is open. The first name keeps the blank at
    // its end, because catalogue names are not trimmed.
    std::vector<std::string> listed;
    bool fgChecked = false;
    fakes.dialogs.scripts.push_back([&](Form& form) {
        auto& dialog = static_cast<TChipSelForm&>(form);
        listed = dialog.ListBoxCP.items();
        fgChecked = dialog.RadioButtonFG.checked() && !dialog.RadioButtonSC.checked();
        EXPECT_EQ(dialog.ListBoxCP.itemIndex(), 0);
    });
    app->main.DevButton.click();
    EXPECT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], "FG8190F48xx ");
    EXPECT_TRUE(fgChecked);
}

// The blank at the end of the part name passes unchanged into the chip, the edit field and the
// quoted name in the message. The size label joins FlashKB and NvmSize, so 32 and 1024 give
// "32K,EEP=1024B".
TEST_F(ChipSelection, trailingSpaceNameKeptInMessageAndSizes) {
    SelectPart(ChipFamily::LKS, 0);
    EXPECT_TRUE(app->state.chipSelected);
    EXPECT_EQ(app->chip.PartName, "LKS32MC088C6Tx ");
    EXPECT_EQ(app->chip.FlashKB, 32);
    EXPECT_EQ(app->chip.NvmSize, 1024);
    EXPECT_EQ(app->chip.CatalogIndex, 0);
    EXPECT_EQ(app->main.MCUNameEdit.text(), "LKS32MC088C6Tx ");
    EXPECT_EQ(app->main.lbFlashSize.caption(), "32K,EEP=1024B");
    EXPECT_EQ(lastLine(), "> 14:03:22 Chip \"LKS32MC088C6Tx \" has been selected!");
}

// The label has to be built after the profile has filled in NvmSize; built earlier, it would show
// EEP=0B for this part instead of 512B.
TEST_F(ChipSelection, scLabelShowsTheProfilesDataArea) {
    SelectPart("SC32F5264LF1G");
    EXPECT_EQ(app->main.lbFlashSize.caption(), "64K,EEP=512B");
    // The same part again: the dialog's 0 must not reach the label.
    SelectPart("SC32F5264LF1G");
    EXPECT_EQ(app->chip.NvmSize, 512);
    EXPECT_EQ(app->main.lbFlashSize.caption(), "64K,EEP=512B");
}

TEST_F(ChipSelection, anotherPartNeedsTheFileAgainButTheSamePartKeepsIt) {
    SelectPart("FG8190Sxx");
    // Stands in for loading a file. The flag survives choosing the same part again and is cleared
    // when the part differs, which also leaves the viewer with a single row.
    app->state.fileLoaded = true;
    SelectPart("FG8190Sxx");
    EXPECT_TRUE(app->state.fileLoaded);
    SelectPart("FG8692Qxx");
    EXPECT_FALSE(app->state.fileLoaded);
    EXPECT_EQ(app->main.HexViewer.rowCount(), 1);
}

TEST_F(ChipSelection, onlyTheLastCptEntryIsTheA3Part) {
    SelectPart(ChipFamily::CPT, 5);
    EXPECT_FALSE(app->chip.IsCptA3);
    EXPECT_TRUE(app->main.ChkBoxEnWDT.visible());
    // Ticked on purpose: choosing entry 6 must remove the tick as well as hide the box, or an
    // option the operator can no longer see would stay on.
    app->main.ChkBoxEnWDT.setChecked(true);
    SelectPart(ChipFamily::CPT, 6);
    EXPECT_TRUE(app->chip.IsCptA3);
    EXPECT_FALSE(app->main.ChkBoxEnWDT.visible());
    EXPECT_FALSE(app->main.ChkBoxEnWDT.checked());
}

TEST_F(ChipSelection, damagedFamilyValueOpensTheScList) {
    // A value that is no known family is handled as SC. The 37-entry list opens and Family itself
    // is set to SC, although the script presses no button.
    app->chip.Family = static_cast<ChipFamily>(7);
    std::size_t listed = 0;
    fakes.dialogs.scripts.push_back([&](Form& form) {
        listed = static_cast<TChipSelForm&>(form).ListBoxCP.items().size();
    });
    app->main.DevButton.click();
    EXPECT_EQ(listed, 37u);
    EXPECT_EQ(app->chip.Family, ChipFamily::SC);
}

// One part and what must hold after it is selected. Both end addresses are inclusive: 256 pages of
// 256 bytes from 0x08000000 end at 0x0800FFFF.
struct ProfileCase {
    const char* part;
    std::uint16_t pageSize, pageCount;
    std::uint32_t flashStart, flashEnd, nvmStart, nvmEnd;
    // Not derived from the NVM range: the FG and CPT rows expect 0 here although their ranges span
    // 0x100 and 0x400 bytes.
    std::uint16_t nvmSize;
    std::uint8_t optionDataLength, familyFlags, snFlags, memoryFlags;
    int voltItem;
    bool nvmBoxShown, romBoxShown, optButtonShown, nvmFileMenus;
    std::optional<std::uint32_t> auxStart;  // none: the profile keeps what was there
    bool optionBoxChecked;
};

// GoogleTest finds this overload by argument lookup and shows the part name in its output instead
// of a dump of the struct's bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.part; }

class FamilyProfile : public AppFixture, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(FamilyProfile, completesTheChipAndTheWindow) {
    const ProfileCase& c = GetParam();
    app->chip.AuxStart = 0x5A5A5A5A;  // to see whether the profile writes it
    // A non-zero start value, so that the expected 0x00 proves the selection cleared it.
    app->settings.checkFlags = 0xA5;
    // Set to the opposite of the expected state, so a profile that leaves the box alone fails the
    // check.
    app->main.CheckBoxOpt.setChecked(!c.optionBoxChecked);
    SelectPart(c.part);
    const TargetChip& chip = app->chip;
    // Without an expected value the seed must still be there. A row with 0x00000000 is different:
    // it demands that the profile really writes zero.
    EXPECT_EQ(chip.AuxStart, c.auxStart.value_or(0x5A5A5A5A));
    EXPECT_EQ(app->settings.checkFlags, 0x00);
    EXPECT_EQ(app->main.CheckBoxOpt.checked(), c.optionBoxChecked);
    EXPECT_FALSE(app->main.CheckBoxOpt.visible());
    EXPECT_EQ(chip.PageSize, c.pageSize);
    EXPECT_EQ(chip.PageCount, c.pageCount);
    EXPECT_EQ(chip.FlashStart, c.flashStart);
    EXPECT_EQ(chip.FlashEnd, c.flashEnd);
    EXPECT_EQ(chip.NvmStart, c.nvmStart);
    EXPECT_EQ(chip.NvmEnd, c.nvmEnd);
    EXPECT_EQ(chip.NvmSize, c.nvmSize);
    EXPECT_EQ(chip.OptionDataLength, c.optionDataLength);
    EXPECT_EQ(chip.FamilyFlags, c.familyFlags);
    EXPECT_EQ(app->settings.snFlags, c.snFlags);
    EXPECT_EQ(app->settings.memoryFlags, c.memoryFlags);
    EXPECT_EQ(app->main.RadioGpVolt.itemIndex(), c.voltItem);
    EXPECT_EQ(app->main.ChkBoxNVM.visible(), c.nvmBoxShown);
    EXPECT_EQ(app->main.ChkBoxEnROP.visible(), c.romBoxShown);
    EXPECT_EQ(app->main.ButtonOpt.visible(), c.optButtonShown);
    EXPECT_EQ(app->main.LoadNVMDataFile1.visible(), c.nvmFileMenus);
    EXPECT_EQ(app->main.SaveNVMDatatoFile1.visible(), c.nvmFileMenus);
}

// SC has three rows because its page count and flags vary by part: 32 pages come with family flags
// 0x01, while 64 and 128 pages come with 0x00. The other families have one row each.
INSTANTIATE_TEST_SUITE_P(
    Chips, FamilyProfile,
    ::testing::Values(
        ProfileCase{"FG8190Sxx", 256, 256, 0x08000000, 0x0800FFFF, 0x08010000, 0x080100FF, 0, 0, 0x00, 0x0C, 0x00, 0,
                    false, true, false, false, std::nullopt, true},
        ProfileCase{"CPT2816QN24-A1", 1024, 32, 0x08000000, 0x08007FFF, 0x08010000, 0x080103FF, 0, 32, 0x01, 0x00,
                    0x00, 1, false, false, true, false, 0x08010000, true},
        ProfileCase{"SC32F5232LF1G", 1024, 32, 0, 0x00007FFF, 0, 0x000001FF, 512, 0, 0x01, 0x08, 0x00, 1, true, false,
                    false, true, 0x00000000, false},
        ProfileCase{"SC32F5264LF1G", 1024, 64, 0, 0x0000FFFF, 0, 0x000001FF, 512, 0, 0x00, 0x08, 0x00, 1, true, false,
                    false, true, 0x00000000, false},
        ProfileCase{"SC32F52128LF1G", 1024, 128, 0, 0x0001FFFF, 0, 0x000001FF, 512, 0, 0x00, 0x08, 0x00, 1, true,
                    false, false, true, 0x00000000, false},
        ProfileCase{"LKS32MC088C8Qx", 1024, 64, 0, 0x0000FFFF, 0, 0x000003FF, 1024, 0, 0x00, 0x00, 0x42, 0, true, true,
                    false, true, std::nullopt, false}),
    [](const auto& info) {
        std::string name = info.param.part;
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "CPT2816QN24-A1" becomes "CPT2816QN24A1". The cast is needed because isalnum is
        // undefined for negative char values.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

TEST_F(AppFixture, profilesResetTheOptionImageOnlyWhereTheirFamilyHasOne) {
    auto& option = app->images.OptionImage;
    // A marker value that shows which bytes each following selection overwrites.
    option.fill(0x33);
    SelectPart("LKS32MC088C8Qx");
    EXPECT_EQ(option[0], 0x33);  // LKS keeps it

    SelectPart("FG8190Sxx");
    const std::vector<std::uint8_t> bytes8to15(option.begin() + 8, option.begin() + 16);
    EXPECT_EQ(bytes8to15, (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(option[127], 0xFF);
    EXPECT_EQ(option[128], 0x33);  // beyond the first 128 bytes nothing is touched

    // Byte 10 was left at 0x00 by the FG selection above, so 0xFF here proves that the SC profile
    // writes the image too. The order of the selections matters.
    SelectPart("SC32F5264LF1G");
    EXPECT_EQ(option[10], 0xFF);
}

TEST_F(AppFixture, scCaptionsStayWhenAnotherFamilyFollows) {
    SelectPart("SC32F5264LF1G");
    EXPECT_EQ(app->main.ChkBoxNVM.caption(), "擦写NVM数据");
    EXPECT_EQ(app->main.SpdBtnWrtOPB.caption(), "写NVM Data");
    EXPECT_EQ(app->main.ReadOptionByte1.caption(), "Read &NVM Byte");
    EXPECT_EQ(app->main.WriteOptionByte1.caption(), "&Write NVM Byte");
    EXPECT_TRUE(app->main.ButtonLdCFG.visible());
    // LKS sets its own caption on the NVM box but leaves the write button's SC caption. It also
    // hides the read item, which the FG step below relies on.
    SelectPart("LKS32MC088C8Qx");
    EXPECT_EQ(app->main.ChkBoxNVM.caption(), "擦写数据区");
    EXPECT_EQ(app->main.SpdBtnWrtOPB.caption(), "写NVM Data");
    EXPECT_FALSE(app->main.ButtonLdCFG.visible());
    EXPECT_FALSE(app->main.ReadOptionByte1.visible());
    // FG leaves the NVM read/write menu items as the previous profile left them.
    SelectPart("FG8190Sxx");
    EXPECT_FALSE(app->main.ReadOptionByte1.visible());
}

}  // namespace
}  // namespace tavrel
