// What each family's row tells the rest of the program.

#include "chips/family_profile.h"

#include <gtest/gtest.h>

#include "chips/serial_numbers.h"

namespace tavrel {
namespace {

// What the rest of the program asks of a part's family, read from its row; a family byte
// out of range reads the SC row, as the catalogue counts it.
TEST(FamilyRows, namedPropertiesByFamily) {
    const struct {
        std::uint8_t family;
        std::uint8_t fill;
        bool optionBytesInDataArea, optionStepCarriesNvm;
        std::uint32_t dataAreaBytes;  // with NvmSize 512
    } rows[] = {
        {0, 0xFF, false, false, 512}, {1, 0xFF, true, false, 128}, {2, 0x00, false, false, 0},
        {3, 0xFF, false, true, 512},  {9, 0xFF, false, true, 512},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int{row.family});
        TargetChip chip;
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
