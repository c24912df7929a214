// The catalogue: its families, their codes and every entry as the operator picks it.

#include "chips/catalogue.h"

#include <gtest/gtest.h>

#include <iterator>

#include "app_fixture.h"

namespace tavrel {
namespace {

using testing::AppFixture;

// Checks the position, code and size of each family and the two ends of its part list. Position
// and code are separate numbers: FG stands at index 2 but has the code 0x10.
TEST(Catalogue, familiesInWireOrderWithTheirCodes) {
    const auto families = AllFamilies();
    // An ASSERT, because the loop below indexes four families and would read past the end of a
    // shorter list.
    ASSERT_EQ(families.size(), 4u);
    const struct {
        ChipFamily family;
        std::uint8_t code;
        std::size_t count;
        // Some names end in a blank that belongs to the entry, as in "LKS32MC088C6Tx ". Trimming
        // it here would make the comparison fail.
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
        // Stops the test before front() and back() are called, which need a list that is not
        // empty.
        ASSERT_EQ(families[i].parts.size(), expected[i].count);
        // The names are C strings, so they are compared by content; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(families[i].parts.front(), expected[i].first);
        EXPECT_STREQ(families[i].parts.back(), expected[i].last);
    }
    // This entry has an underscore where its neighbours have a hyphen, and the spelling has to
    // stay that way.
    EXPECT_STREQ(FamilyOf(ChipFamily::CPT).parts[4], "CPT2816CS12_A1");
}

TEST(Catalogue, flashSizesOfEveryEntry) {
    // Sizes in catalogue order, from the naming rules of each family.
    const std::vector<int> lks = {32, 32, 64, 64, 32, 32, 64, 64, 32, 32, 64,
                                  64, 64, 64, 32, 32, 64, 64, 32, 32, 64, 64};
    // An SC size has no fixed place or width in the name: SC32F5232 stands for 32 and SC32F52128
    // for 128, so the sizes are found by prefix.
    const std::vector<int> sc = {32, 32,  32, 32, 64, 128, 64, 64, 64, 64, 128, 128, 128,
                                 128, 64, 128, 64, 64, 32, 64, 32, 64, 32, 32, 64, 64,
                                 32, 32,  32, 64, 32, 64, 32, 32, 64, 64, 128};
    // Collects the sizes of one family in list order, so comparing vectors checks the number of
    // entries as well as each size.
    auto sizes = [](ChipFamily family) {
        std::vector<int> out;
        for (const char* part : FamilyOf(family).parts) out.push_back(PartFlashKB(family, part));
        return out;
    };
    // The 12th character decides for LKS: in LKS32MC088C6Tx it is 6, giving 32, and in
    // LKS32MC088C8Tx it is 8, giving 64.
    EXPECT_EQ(sizes(ChipFamily::LKS), lks);
    EXPECT_EQ(sizes(ChipFamily::SC), sc);
    // With parentheses this is seven elements of 32; braces would make a vector of the two numbers
    // 7 and 32.
    EXPECT_EQ(sizes(ChipFamily::CPT), std::vector<int>(7, 32));
    EXPECT_EQ(sizes(ChipFamily::FG), std::vector<int>(5, 64));
    // A name the rules cannot read gives 64 instead of an error, so a new part that no rule covers
    // gets that size without notice.
    EXPECT_EQ(PartFlashKB(ChipFamily::SC, "SC32F9999"), 64);  // no prefix matches
    EXPECT_EQ(PartFlashKB(ChipFamily::LKS, "LKS32"), 64);      // too short for the 12th character
}

// Checks the border: 2 is the last value that keeps its own family, 3 is SC itself, and 200 shows
// that a value far outside counts as SC too.
TEST(Catalogue, familyBytesBeyondFgCountAsSc) {
    EXPECT_EQ(NormalizeFamily(2), ChipFamily::FG);
    EXPECT_EQ(NormalizeFamily(3), ChipFamily::SC);
    EXPECT_EQ(NormalizeFamily(200), ChipFamily::SC);
}

// Every entry of the catalogue as the operator picks it: name, flash size, data area and
// the codes the programmers receive.
TEST_F(AppFixture, theWholeCatalogueRowByRow) {
    const struct {
        ChipFamily family;
        // Counts from 0 again in each family, so a part is identified by family and index
        // together.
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
    // Guards the table itself: 22 + 7 + 5 + 37 = 71. A row lost while editing would otherwise
    // leave one part unchecked without a failure.
    ASSERT_EQ(std::size(rows), 71u);
    std::size_t listed = 0;
    // The same total taken from the catalogue, so a part added there without a row here fails the
    // test.
    for (const FamilyInfo& family : AllFamilies()) listed += family.parts.size();
    EXPECT_EQ(listed, 71u);
    for (const auto& row : rows) {
        // The 71 selections run one after another in the same application, so a value left over
        // from the previous part would show up in the next row.
        SelectPart(row.family, row.index);
        const TargetChip& chip = app->chip;
        EXPECT_EQ(chip.PartName, row.name) << row.name;
        EXPECT_EQ(chip.Family, row.family) << row.name;
        EXPECT_EQ(chip.CatalogIndex, row.index) << row.name;
        EXPECT_EQ(chip.FamilyCode, FamilyOf(row.family).familyCode) << row.name;
        EXPECT_EQ(chip.FlashKB, row.flashKB) << row.name;
        EXPECT_EQ(chip.NvmSize, row.nvmSize) << row.name;
        // FlashEnd is the last byte, not the one after it: 32 KB from address 0 ends at 32 * 1024
        // - 1 = 0x7FFF.
        EXPECT_EQ(chip.FlashEnd, chip.FlashStart + row.flashKB * 1024u - 1) << row.name;
        EXPECT_EQ(app->main.MCUNameEdit.text(), row.name);
    }
}

}  // namespace
}  // namespace tavrel
