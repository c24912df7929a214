// The catalogue, the chip dialog's confirm step, the chip change handling and the family
// profiles, driven as the operator drives them.

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include "app_fixture.h"
#include "chips/catalogue.h"
#include "chips/family_profile.h"
#include "chips/serial_numbers.h"

namespace tavrel {
namespace {

using testing::AppFixture;

// The order is part of the contract, because families are looked up by position here. The codes do
// not rise with the position: 0x00, 0x40, 0x10, 0x80.
TEST(Catalogue, familiesInWireOrderWithTheirCodes) {
    const auto families = AllFamilies();
    // Ends the test if a family is missing, before the loop reads index 3.
    ASSERT_EQ(families.size(), 4u);
    const struct {
        ChipFamily family;
        std::uint8_t code;
        std::size_t count;
        // Kept with the trailing blank where the catalogue entry has one, since the comparison
        // below is exact.
        const char* first;
        const char* last;
    } expected[] = {
        {ChipFamily::LKS, 0x00, 22, "LKS32MC088C6Tx ", "LKS32MC089R8Qx "},
        {ChipFamily::CPT, 0x40, 7, "CPT2816QN24-A1", "CPT2816Cxx-A3"},
        {ChipFamily::FG, 0x10, 5, "FG8190F48xx ", "FG8591Qxx"},
        {ChipFamily::SC, 0x80, 37, "SC32F5232JV1G", "SC32F58128xxx"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(families[i].family, expected[i].family);
        EXPECT_EQ(families[i].familyCode, expected[i].code);
        // Needed before the first and last names are read, as an empty list has neither.
        ASSERT_EQ(families[i].parts.size(), expected[i].count);
        EXPECT_STREQ(families[i].parts.front(), expected[i].first);
        EXPECT_STREQ(families[i].parts.back(), expected[i].last);
    }
    // The first and last names do not cover this entry, whose underscore differs from the hyphen
    // in the other CPT names.
    EXPECT_STREQ(FamilyOf(ChipFamily::CPT).parts[4], "CPT2816CS12_A1");
}

TEST(Catalogue, flashSizesOfEveryEntry) {
    // Sizes in catalogue order, from the naming rules of each family.
    const std::vector<int> lks = {32, 32, 64, 64, 32, 32, 64, 64, 32, 32, 64,
                                  64, 64, 64, 32, 32, 64, 64, 32, 32, 64, 64};
    // Thirty-seven sizes, one for each SC part. Inserting a part in the middle of the catalogue
    // shifts the later ones, so its size has to go in at the same place here.
    const std::vector<int> sc = {32, 32,  32, 32, 64, 128, 64, 64, 64, 64, 128, 128, 128,
                                 128, 64, 128, 64, 64, 32, 64, 32, 64, 32, 32, 64, 64,
                                 32, 32,  32, 64, 32, 64, 32, 32, 64, 64, 128};
    auto sizes = [](ChipFamily family) {
        std::vector<int> out;
        // Takes the names from the catalogue itself, so only the sizes are written out in this
        // test.
        for (const char* part : FamilyOf(family).parts) out.push_back(PartFlashKB(family, part));
        return out;
    };
    EXPECT_EQ(sizes(ChipFamily::LKS), lks);
    EXPECT_EQ(sizes(ChipFamily::SC), sc);
    // Count and value, in parentheses: seven parts of 32 KB each.
    EXPECT_EQ(sizes(ChipFamily::CPT), std::vector<int>(7, 32));
    EXPECT_EQ(sizes(ChipFamily::FG), std::vector<int>(5, 64));
    // Both fallback cases give 64, the value for a name that yields no size.
    EXPECT_EQ(PartFlashKB(ChipFamily::SC, "SC32F9999"), 64);  // no prefix matches
    EXPECT_EQ(PartFlashKB(ChipFamily::LKS, "LKS32"), 64);      // too short for the 12th character
}

// A family byte may come from data that holds more than the four known values. Numbers from 3
// upward are read as SC, so the lookup always has a family to work with.
TEST(Catalogue, familyBytesBeyondFgCountAsSc) {
    EXPECT_EQ(NormalizeFamily(2), ChipFamily::FG);
    EXPECT_EQ(NormalizeFamily(3), ChipFamily::SC);
    EXPECT_EQ(NormalizeFamily(200), ChipFamily::SC);
}

// Gives the dialog tests a group name of their own; the application, the fakes and the helpers
// come from AppFixture.
class ChipSelection : public AppFixture {};

// Leaving the dialog with No before a part was confirmed changes the window but selects nothing:
// the name is emptied, the flag stays false and no line is added to the log.
TEST_F(ChipSelection, noBeforeAnyConfirmEmptiesTheNameAndWritesNoMessage) {
    const auto before = lines().size();
    // The script must be queued before the click, because the dialog opens and is answered while
    // click() runs. The cast relies on the chip dialog being the form that opens, which the check
    // of the shown forms confirms.
    fakes.dialogs.scripts.push_back([](Form& form) { static_cast<TChipSelForm&>(form).BitBtnNO.click(); });
    app->main.DevButton.click();
    EXPECT_EQ(fakes.dialogs.shown, std::vector<std::string>{"TChipSelForm"});
    EXPECT_EQ(app->main.MCUNameEdit.text(), "");
    EXPECT_EQ(app->main.lbFlashSize.caption(), "128K,EEP=0B");
    EXPECT_FALSE(app->state.chipSelected);
    EXPECT_EQ(lines().size(), before);
}

// No part is selected first, so the list comes from the family the application starts with, which
// is FG here.
TEST_F(ChipSelection, dialogListsTheCurrentFamily) {
    std::vector<std::string> listed;
    // Starts as false, so the expectation at the end fails if the script never ran.
    bool fgChecked = false;
    fakes.dialogs.scripts.push_back([&](Form& form) {
        auto& dialog = static_cast<TChipSelForm&>(form);
        // Copied out while the dialog is open, so the checks after the click do not need the form
        // any more. Capturing by reference works because the script runs before these locals go
        // out of scope.
        listed = dialog.ListBoxCP.items();
        fgChecked = dialog.RadioButtonFG.checked() && !dialog.RadioButtonSC.checked();
        EXPECT_EQ(dialog.ListBoxCP.itemIndex(), 0);
    });
    app->main.DevButton.click();
    EXPECT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], "FG8190F48xx ");
    EXPECT_TRUE(fgChecked);
}

// The blank at the end of the name has to survive on its way from the list into the chip, the name
// field and the log line.
TEST_F(ChipSelection, trailingSpaceNameKeptInMessageAndSizes) {
    SelectPart(ChipFamily::LKS, 0);
    EXPECT_TRUE(app->state.chipSelected);
    EXPECT_EQ(app->chip.PartName, "LKS32MC088C6Tx ");
    EXPECT_EQ(app->chip.FlashKB, 32);
    EXPECT_EQ(app->chip.NvmSize, 1024);
    EXPECT_EQ(app->chip.CatalogIndex, 0);
    EXPECT_EQ(app->main.MCUNameEdit.text(), "LKS32MC088C6Tx ");
    // The label joins the two sizes checked above: FlashKB 32 and NvmSize 1024.
    EXPECT_EQ(app->main.lbFlashSize.caption(), "32K,EEP=1024B");
    // The time is part of the expected text, so this line depends on the test's clock standing at
    // 14:03:22.
    EXPECT_EQ(lastLine(), "> 14:03:22 Chip \"LKS32MC088C6Tx \" has been selected!");
}

// The data area of an SC part comes from the family profile, not from the dialog, and the label
// has to show the profile's value.
TEST_F(ChipSelection, scLabelShowsTheProfilesDataArea) {
    SelectPart("SC32F5264LF1G");
    EXPECT_EQ(app->main.lbFlashSize.caption(), "64K,EEP=512B");
    // The same part again: the dialog's 0 must not reach the label.
    SelectPart("SC32F5264LF1G");
    // Checked after the second selection, so the chip and its label must still agree when the part
    // did not change.
    EXPECT_EQ(app->chip.NvmSize, 512);
    EXPECT_EQ(app->main.lbFlashSize.caption(), "64K,EEP=512B");
}

// Both parts are FG with 64 KB, so it is the change of part that drops the file, not a new family
// or size.
TEST_F(ChipSelection, anotherPartNeedsTheFileAgainButTheSamePartKeepsIt) {
    SelectPart("FG8190Sxx");
    // Set by hand in place of loading a file; the flag alone is what the selections are tested on.
    app->state.fileLoaded = true;
    SelectPart("FG8190Sxx");
    EXPECT_TRUE(app->state.fileLoaded);
    SelectPart("FG8692Qxx");
    EXPECT_FALSE(app->state.fileLoaded);
    // The hex view is emptied together with the flag and keeps a single row.
    EXPECT_EQ(app->main.HexViewer.rowCount(), 1);
}

// Index 5 is CPT2816SP16-A3, whose name also ends in A3 but which is not flagged. IsCptA3
// therefore cannot be derived from the ending of the name.
TEST_F(ChipSelection, onlyTheLastCptEntryIsTheA3Part) {
    SelectPart(ChipFamily::CPT, 5);
    EXPECT_FALSE(app->chip.IsCptA3);
    EXPECT_TRUE(app->main.ChkBoxEnWDT.visible());
    // Ticked on purpose, so that the next selection has something to clear. A tick left on a
    // hidden box could not be seen or removed by the operator.
    app->main.ChkBoxEnWDT.setChecked(true);
    SelectPart(ChipFamily::CPT, 6);
    EXPECT_TRUE(app->chip.IsCptA3);
    EXPECT_FALSE(app->main.ChkBoxEnWDT.visible());
    EXPECT_FALSE(app->main.ChkBoxEnWDT.checked());
}

// The value 7 lies outside the enumerators but fits the enum's type, so the cast is defined and
// the application really meets an unknown family.
TEST_F(ChipSelection, damagedFamilyValueOpensTheScList) {
    app->chip.Family = static_cast<ChipFamily>(7);
    std::size_t listed = 0;
    fakes.dialogs.scripts.push_back([&](Form& form) {
        listed = static_cast<TChipSelForm&>(form).ListBoxCP.items().size();
    });
    app->main.DevButton.click();
    EXPECT_EQ(listed, 37u);
    // The chip's own field is corrected too, not just the list that the dialog showed.
    EXPECT_EQ(app->chip.Family, ChipFamily::SC);
}

// Every entry of the catalogue as the operator picks it: name, flash size, data area and
// the codes the programmers receive.
TEST_F(AppFixture, theWholeCatalogueRowByRow) {
    // Expected values are written out instead of computed, so a wrong naming rule cannot confirm
    // itself.
    const struct {
        ChipFamily family;
        // The place within the family's list, which is also what CatalogIndex must hold
        // afterwards.
        int index;
        const char* name;
        std::uint16_t flashKB, nvmSize;
    } rows[] = {
        {ChipFamily::LKS, 0, "LKS32MC088C6Tx ", 32, 1024},
        {ChipFamily::LKS, 1, "LKS32MC088C6Qx", 32, 1024},
        {ChipFamily::LKS, 2, "LKS32MC088C8Tx", 64, 1024},
        {ChipFamily::LKS, 3, "LKS32MC088C8Qx", 64, 1024},
        {ChipFamily::LKS, 4, "LKS32MC088K6Tx", 32, 1024},
        {ChipFamily::LKS, 5, "LKS32MC088K6Qx", 32, 1024},
        {ChipFamily::LKS, 6, "LKS32MC088K8Tx", 64, 1024},
        {ChipFamily::LKS, 7, "LKS32MC088K8Qx", 64, 1024},
        {ChipFamily::LKS, 8, "LKS32MC088R6Tx", 32, 1024},
        {ChipFamily::LKS, 9, "LKS32MC088R6Qx", 32, 1024},
        {ChipFamily::LKS, 10, "LKS32MC088R8Tx", 64, 1024},
        {ChipFamily::LKS, 11, "LKS32MC088R8Qx", 64, 1024},
        {ChipFamily::LKS, 12, "LKS32MC089C8Tx", 64, 1024},
        {ChipFamily::LKS, 13, "LKS32MC089C8Qx", 64, 1024},
        {ChipFamily::LKS, 14, "LKS32MC089K6Tx", 32, 1024},
        {ChipFamily::LKS, 15, "LKS32MC089K6Qx", 32, 1024},
        {ChipFamily::LKS, 16, "LKS32MC089K8Tx", 64, 1024},
        {ChipFamily::LKS, 17, "LKS32MC089K8Qx", 64, 1024},
        {ChipFamily::LKS, 18, "LKS32MC089R6Tx", 32, 1024},
        {ChipFamily::LKS, 19, "LKS32MC089R6Qx", 32, 1024},
        {ChipFamily::LKS, 20, "LKS32MC089R8Tx", 64, 1024},
        {ChipFamily::LKS, 21, "LKS32MC089R8Qx ", 64, 1024},
        {ChipFamily::CPT, 0, "CPT2816QN24-A1", 32, 0},
        {ChipFamily::CPT, 1, "CPT2816QN16-A1", 32, 0},
        {ChipFamily::CPT, 2, "CPT2816SP16-A1", 32, 0},
        {ChipFamily::CPT, 3, "CPT2816SS28-A1", 32, 0},
        {ChipFamily::CPT, 4, "CPT2816CS12_A1", 32, 0},
        {ChipFamily::CPT, 5, "CPT2816SP16-A3", 32, 0},
        {ChipFamily::CPT, 6, "CPT2816Cxx-A3", 32, 0},
        {ChipFamily::FG, 0, "FG8190F48xx ", 64, 0},
        {ChipFamily::FG, 1, "FG8590Q48xx", 64, 0},
        {ChipFamily::FG, 2, "FG8190Sxx", 64, 0},
        {ChipFamily::FG, 3, "FG8692Qxx", 64, 0},
        {ChipFamily::FG, 4, "FG8591Qxx", 64, 0},
        {ChipFamily::SC, 0, "SC32F5232JV1G", 32, 512},
        {ChipFamily::SC, 1, "SC32F5232JV1GTR", 32, 512},
        {ChipFamily::SC, 2, "SC32F5232LF1G", 32, 512},
        {ChipFamily::SC, 3, "SC32F5232LF2G", 32, 512},
        {ChipFamily::SC, 4, "SC32F5264LF1G", 64, 512},
        {ChipFamily::SC, 5, "SC32F52128LF1G", 128, 512},
        {ChipFamily::SC, 6, "SC32F5264NF1G", 64, 512},
        {ChipFamily::SC, 7, "SC32F5264LA1G", 64, 512},
        {ChipFamily::SC, 8, "SC32F5264LL1G", 64, 512},
        {ChipFamily::SC, 9, "SC32F5264LA2G", 64, 512},
        {ChipFamily::SC, 10, "SC32F52128LB1G", 128, 512},
        {ChipFamily::SC, 11, "SC32F52128LA1G", 128, 512},
        {ChipFamily::SC, 12, "SC32F52128LL1G", 128, 512},
        {ChipFamily::SC, 13, "SC32F53128LB1G", 128, 512},
        {ChipFamily::SC, 14, "SC32F5364LB1G", 64, 512},
        {ChipFamily::SC, 15, "SC32F53128LL1G", 128, 512},
        {ChipFamily::SC, 16, "SC32F5364LL1G", 64, 512},
        {ChipFamily::SC, 17, "SC32F5364LA1G", 64, 512},
        {ChipFamily::SC, 18, "SC32F5632LL1G", 32, 512},
        {ChipFamily::SC, 19, "SC32F5664LL1G", 64, 512},
        {ChipFamily::SC, 20, "SC32F5632LF1G", 32, 512},
        {ChipFamily::SC, 21, "SC32F5664LF1G", 64, 512},
        {ChipFamily::SC, 22, "SC32F5632JV1G", 32, 512},
        {ChipFamily::SC, 23, "SC32F5632JV1GTR", 32, 512},
        {ChipFamily::SC, 24, "SC32F5664JV1G", 64, 512},
        {ChipFamily::SC, 25, "SC32F5664JV1GTR", 64, 512},
        {ChipFamily::SC, 26, "SC32F5632RE1G", 32, 512},
        {ChipFamily::SC, 27, "SC32F5632RE1GTR", 32, 512},
        {ChipFamily::SC, 28, "SC32F5832LL1G", 32, 512},
        {ChipFamily::SC, 29, "SC32F5864LL1G", 64, 512},
        {ChipFamily::SC, 30, "SC32F5832LB1G", 32, 512},
        {ChipFamily::SC, 31, "SC32F5864LB1G", 64, 512},
        {ChipFamily::SC, 32, "SC32F5832JV1G", 32, 512},
        {ChipFamily::SC, 33, "SC32F5832JV1GTR", 32, 512},
        {ChipFamily::SC, 34, "SC32F5864JV1G", 64, 512},
        {ChipFamily::SC, 35, "SC32F5864JV1GTR", 64, 512},
        {ChipFamily::SC, 36, "SC32F58128xxx", 128, 512},
    };
    // Checks the table before the catalogue: 22 + 7 + 5 + 37 rows make 71.
    ASSERT_EQ(std::size(rows), 71u);
    std::size_t listed = 0;
    for (const FamilyInfo& family : AllFamilies()) listed += family.parts.size();
    // Together with the row count this means a part cannot be added or removed on one side alone.
    EXPECT_EQ(listed, 71u);
    for (const auto& row : rows) {
        // All rows share one application, so each selection has to replace what the part before it
        // left, also across a change of family.
        SelectPart(row.family, row.index);
        const TargetChip& chip = app->chip;
        EXPECT_EQ(chip.PartName, row.name) << row.name;
        EXPECT_EQ(chip.Family, row.family) << row.name;
        EXPECT_EQ(chip.CatalogIndex, row.index) << row.name;
        // The code depends on the family alone, so it is looked up there and not repeated in each
        // row.
        EXPECT_EQ(chip.FamilyCode, FamilyOf(row.family).familyCode) << row.name;
        EXPECT_EQ(chip.FlashKB, row.flashKB) << row.name;
        EXPECT_EQ(chip.NvmSize, row.nvmSize) << row.name;
        // Start plus size minus one, as the end is inclusive. For an FG part that is 0x08000000 +
        // 0x10000 - 1 = 0x0800FFFF. The product is formed in unsigned arithmetic; 128 * 1024 would
        // not fit the 16 bits of flashKB.
        EXPECT_EQ(chip.FlashEnd, chip.FlashStart + row.flashKB * 1024u - 1) << row.name;
        EXPECT_EQ(app->main.MCUNameEdit.text(), row.name);
    }
}

// What selecting one part must leave in the chip, the settings and the window. The cases fill it
// by position, so a new or moved field means changing each of them; two neighbouring bools swapped
// by mistake would still compile.
struct ProfileCase {
    const char* part;
    // Their product is the flash size in bytes: 256 * 256 and 1024 * 64 both make 64 KB.
    std::uint16_t pageSize, pageCount;
    // Both ends are inclusive. The data area's addresses and nvmSize are separate facts: CPT spans
    // 0x08010000 to 0x080103FF, 1024 bytes, while its nvmSize is 0.
    std::uint32_t flashStart, flashEnd, nvmStart, nvmEnd;
    std::uint16_t nvmSize;
    // The flags are compared as whole bytes, so an extra bit set by a profile fails just like a
    // missing one.
    std::uint8_t optionDataLength, familyFlags, snFlags, memoryFlags;
    int voltItem;
    bool nvmBoxShown, romBoxShown, optButtonShown, nvmFileMenus;
    std::optional<std::uint32_t> auxStart;  // none: the profile keeps what was there
    // Checked even though the box is hidden for each of these parts.
    bool optionBoxChecked;
};

// GoogleTest finds this by argument type, so it must stay in the same namespace as ProfileCase.
// Without it a failure would show the raw bytes of the case instead of the part name.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.part; }

// Adds the parameter to the application fixture. Each case is a test of its own with a new
// fixture, so the parts do not influence one another here.
class FamilyProfile : public AppFixture, public ::testing::WithParamInterface<ProfileCase> {};

// Fields are first set to values the profile should not leave behind, then the part is selected
// and the result compared.
TEST_P(FamilyProfile, completesTheChipAndTheWindow) {
    const ProfileCase& c = GetParam();
    app->chip.AuxStart = 0x5A5A5A5A;  // to see whether the profile writes it
    // Not zero, so the zero expected below proves that the selection cleared it.
    app->settings.checkFlags = 0xA5;
    // Set to the opposite of the expected state, so the check cannot pass merely because the box
    // already stood right.
    app->main.CheckBoxOpt.setChecked(!c.optionBoxChecked);
    SelectPart(c.part);
    const TargetChip& chip = app->chip;
    // Without an expected start the marker must survive, as for FG and LKS. The SC cases expect 0,
    // which the marker tells apart from a field that was not written.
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
    // One expected value serves both file menu entries, as they appear and disappear together.
    EXPECT_EQ(app->main.LoadNVMDataFile1.visible(), c.nvmFileMenus);
    EXPECT_EQ(app->main.SaveNVMDatatoFile1.visible(), c.nvmFileMenus);
}

// One part each for FG, CPT and LKS, and three for SC with 32, 64 and 128 KB, because the family
// flags of the 32 KB part differ from the other two.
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
        // Test names may not contain a hyphen, so CPT2816QN24-A1 becomes CPT2816QN24A1. The
        // shortened names must stay distinct, since GoogleTest refuses duplicates. The cast keeps
        // isalnum defined for negative char values.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

// The three selections build on each other in one application: each starts from the option image
// the one before it left.
TEST_F(AppFixture, profilesResetTheOptionImageOnlyWhereTheirFamilyHasOne) {
    auto& option = app->images.OptionImage;
    // A value that none of the profiles is expected to write, so untouched bytes can be
    // recognised.
    option.fill(0x33);
    SelectPart("LKS32MC088C8Qx");
    EXPECT_EQ(option[0], 0x33);  // LKS keeps it

    SelectPart("FG8190Sxx");
    // The end is exclusive: this copies the eight bytes with index 8 to 15.
    const std::vector<std::uint8_t> bytes8to15(option.begin() + 8, option.begin() + 16);
    EXPECT_EQ(bytes8to15, (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
    // The last byte of the 128 that FG resets.
    EXPECT_EQ(option[127], 0xFF);
    EXPECT_EQ(option[128], 0x33);  // beyond the first 128 bytes nothing is touched

    SelectPart("SC32F5264LF1G");
    // FG left 0x00 at index 10, the third of the eight bytes above, so 0xFF here shows that SC
    // wrote its own image.
    EXPECT_EQ(option[10], 0xFF);
}

// Captions are set by some profiles and left alone by others, so what the window shows depends on
// the order of selections. The order SC, LKS, FG is therefore part of the test.
TEST_F(AppFixture, scCaptionsStayWhenAnotherFamilyFollows) {
    SelectPart("SC32F5264LF1G");
    EXPECT_EQ(app->main.ChkBoxNVM.caption(), "擦写NVM数据");
    EXPECT_EQ(app->main.SpdBtnWrtOPB.caption(), "写NVM Data");
    EXPECT_EQ(app->main.ReadOptionByte1.caption(), "Read &NVM Byte");
    EXPECT_EQ(app->main.WriteOptionByte1.caption(), "&Write NVM Byte");
    EXPECT_TRUE(app->main.ButtonLdCFG.visible());
    SelectPart("LKS32MC088C8Qx");
    EXPECT_EQ(app->main.ChkBoxNVM.caption(), "擦写数据区");
    // LKS gives the check box a caption of its own but does not touch this button, which still
    // shows the SC text.
    EXPECT_EQ(app->main.SpdBtnWrtOPB.caption(), "写NVM Data");
    EXPECT_FALSE(app->main.ButtonLdCFG.visible());
    EXPECT_FALSE(app->main.ReadOptionByte1.visible());
    // FG leaves the NVM read/write menu items as the previous profile left them.
    SelectPart("FG8190Sxx");
    EXPECT_FALSE(app->main.ReadOptionByte1.visible());
}

// What the rest of the program asks of a part's family, read from its row; a family byte
// out of range reads the SC row, as the catalogue counts it.
TEST(FamilyRows, namedPropertiesByFamily) {
    const struct {
        // A plain byte, not ChipFamily, so that the table can also hold 9, which is no family.
        std::uint8_t family;
        std::uint8_t fill;
        bool optionBytesInDataArea, optionStepCarriesNvm;
        // NvmSize is the same in each row, yet the result is not: LKS and SC give its 512 bytes,
        // CPT gives 128 and FG gives 0.
        std::uint32_t dataAreaBytes;  // with NvmSize 512
    } rows[] = {
        {0, 0xFF, false, false, 512}, {1, 0xFF, true, false, 128}, {2, 0x00, false, false, 0},
        {3, 0xFF, false, true, 512},  {9, 0xFF, false, true, 512},
    };
    for (const auto& row : rows) {
        // Converted to int, because a uint8_t would be printed as a character.
        SCOPED_TRACE(int{row.family});
        TargetChip chip;
        // Stored without NormalizeFamily, so for 9 the functions below have to find the SC row by
        // themselves.
        chip.Family = static_cast<ChipFamily>(row.family);
        chip.NvmSize = 512;
        EXPECT_EQ(FillValue(chip), row.fill);
        EXPECT_EQ(OptionBytesInDataArea(chip), row.optionBytesInDataArea);
        EXPECT_EQ(OptionStepCarriesNvm(chip), row.optionStepCarriesNvm);
        EXPECT_EQ(DataAreaWrittenBytes(chip), row.dataAreaBytes);
    }
}

}  // namespace
}  // namespace tavrel
