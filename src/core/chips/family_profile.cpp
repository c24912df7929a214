/*
 * Keeps one row of constants per family and turns it into the state a confirmed part starts from.
 * ApplyProfileToChip combines the row with the flash size and name already in the chip, and writes
 * to the chip, the programming settings and the option image together. Optional fields that are
 * unset in a row leave the chip's earlier value standing. The small queries read the same rows, so
 * a change to a row reaches them and the chip setup alike.
 */
#include "chips/family_profile.h"

#include <algorithm>
#include <array>

#include "chips/catalogue.h"

namespace tavrel {
namespace {

// clang-format off
constexpr std::array<FamilyProfile, 4> kProfiles{{
    {.family = ChipFamily::LKS,
     .flashStart = 0x00000000, .pageSize = 1024, .pagesPerKB = 1, .nvmStart = 0x00000000, .nvmEnd = 0x000003FF,
     .nvmSize = std::nullopt, .auxStart = std::nullopt, .optionDataLength = std::nullopt,
     .familyFlags = 0x00, .smallFlashFamilyFlags = 0x00, .a3PartPrefix = nullptr,
     .snFlags = 0x00, .memoryFlags = 0x42, .checkFlags = 0x00,
     .erasesOptionImage = false, .setsWriteProtectComplements = false,
     .fillValue = 0xFF, .dataArea = DataArea::Nvm, .optionStepCarriesNvm = false,
     .supply = SupplyVoltage::V33, .optionWriteByDefault = false, .hasNvmFiles = true,
     .hasOptionByteCommands = false, .hasReadOutProtection = true, .hasWatchdogOption = false},
    {.family = ChipFamily::CPT,
     .flashStart = 0x08000000, .pageSize = 1024, .pagesPerKB = 1, .nvmStart = 0x08010000, .nvmEnd = 0x080103FF,
     .nvmSize = std::nullopt, .auxStart = 0x08010000, .optionDataLength = 32,
     .familyFlags = 0x01, .smallFlashFamilyFlags = 0x01, .a3PartPrefix = "CPT2816Cxx-A3",
     .snFlags = 0x00, .memoryFlags = 0x00, .checkFlags = 0x00,
     .erasesOptionImage = true, .setsWriteProtectComplements = true,
     .fillValue = 0xFF, .dataArea = DataArea::OptionBytes, .optionStepCarriesNvm = false,
     .supply = SupplyVoltage::V50, .optionWriteByDefault = true, .hasNvmFiles = false,
     .hasOptionByteCommands = true, .hasReadOutProtection = false, .hasWatchdogOption = true},
    {.family = ChipFamily::FG,
     .flashStart = 0x08000000, .pageSize = 256, .pagesPerKB = 4, .nvmStart = 0x08010000, .nvmEnd = 0x080100FF,
     .nvmSize = std::nullopt, .auxStart = std::nullopt, .optionDataLength = std::nullopt,
     .familyFlags = 0x00, .smallFlashFamilyFlags = 0x00, .a3PartPrefix = nullptr,
     .snFlags = 0x0C, .memoryFlags = 0x00, .checkFlags = 0x00,
     .erasesOptionImage = true, .setsWriteProtectComplements = true,
     .fillValue = 0x00, .dataArea = DataArea::None, .optionStepCarriesNvm = false,
     .supply = SupplyVoltage::V33, .optionWriteByDefault = true, .hasNvmFiles = false,
     .hasOptionByteCommands = std::nullopt, .hasReadOutProtection = true, .hasWatchdogOption = false},
    {.family = ChipFamily::SC,
     .flashStart = 0x00000000, .pageSize = 1024, .pagesPerKB = 1, .nvmStart = 0x00000000, .nvmEnd = 0x000001FF,
     .nvmSize = 512, .auxStart = 0x00000000, .optionDataLength = 0,
     .familyFlags = 0x00, .smallFlashFamilyFlags = 0x01, .a3PartPrefix = nullptr,
     .snFlags = 0x08, .memoryFlags = 0x00, .checkFlags = 0x00,
     .erasesOptionImage = true, .setsWriteProtectComplements = false,
     .fillValue = 0xFF, .dataArea = DataArea::Nvm, .optionStepCarriesNvm = true,
     .supply = SupplyVoltage::V50, .optionWriteByDefault = false, .hasNvmFiles = true,
     .hasOptionByteCommands = true, .hasReadOutProtection = false, .hasWatchdogOption = false},
}};
// clang-format on

constexpr std::uint16_t kSmallFlashBelowKB = 64;

// Only the first 128 bytes are set to 0xFF; whatever the image holds beyond them stays.
void EraseOptionBytes(MemoryImages& images) { std::fill_n(images.OptionImage.begin(), 128, 0xFF); }

// The complements of the erased write-protection bytes 8, 9, 12 and 13.
void SetWriteProtectComplements(MemoryImages& images) {
    // 0x00 is the complement of 0xFF, so these values fit only while the protection bytes are
    // erased. EraseOptionBytes has to run first, and would also wipe these four bytes if it ran
    // afterwards.
    for (int i : {10, 11, 14, 15}) images.OptionImage[i] = 0x00;
}

}  // namespace

// The row is found by the enum value, so kProfiles must keep the order of ChipFamily, just as the
// catalogue's table does.
const FamilyProfile& ProfileOf(ChipFamily family) {
    return kProfiles[static_cast<std::size_t>(NormalizeFamily(static_cast<std::uint8_t>(family)))];
}

std::uint8_t FillValue(const TargetChip& chip) { return ProfileOf(chip.Family).fillValue; }

bool OptionBytesInDataArea(const TargetChip& chip) { return ProfileOf(chip.Family).dataArea == DataArea::OptionBytes; }

bool OptionStepCarriesNvm(const TargetChip& chip) { return ProfileOf(chip.Family).optionStepCarriesNvm; }

// Expects Family, PartName and FlashKB to be set already, and a profile that belongs to that
// family; the two are not compared here.
void ApplyProfileToChip(const FamilyProfile& profile, TargetChip& chip, ProgrammingSettings& settings,
                        MemoryImages& images) {
    // CPT sets 32 and SC sets 0. LKS and FG leave the field unset, so a length from a part chosen
    // earlier remains.
    if (profile.optionDataLength) chip.OptionDataLength = *profile.optionDataLength;
    // Only the CPT row has a prefix. For the other families the flag is not cleared, so it keeps
    // what the last CPT part gave it.
    if (profile.a3PartPrefix) chip.IsCptA3 = chip.PartName.starts_with(profile.a3PartPrefix);
    if (profile.erasesOptionImage) EraseOptionBytes(images);
    chip.PageSize = profile.pageSize;
    // FG has four pages of 256 bytes per KB, so a 64 KB part gets 256 pages; a 32 KB CPT part gets
    // 32 pages of 1024 bytes.
    chip.PageCount = static_cast<std::uint16_t>(chip.FlashKB * profile.pagesPerKB);
    settings.snFlags = profile.snFlags;
    settings.memoryFlags = profile.memoryFlags;
    settings.checkFlags = profile.checkFlags;
    // The limit itself counts as large: an SC part with 32 KB gets 0x01, one with 64 KB gets 0x00.
    // CPT has 0x01 in both fields, so size makes no difference there.
    chip.FamilyFlags = chip.FlashKB < kSmallFlashBelowKB ? profile.smallFlashFamilyFlags : profile.familyFlags;
    if (profile.auxStart) chip.AuxStart = *profile.auxStart;
    if (profile.nvmSize) chip.NvmSize = *profile.nvmSize;
    chip.NvmStart = profile.nvmStart;
    chip.NvmEnd = profile.nvmEnd;
    chip.FlashStart = profile.flashStart;
    // The end is the last address inside the flash, hence the minus 1: a 32 KB CPT part runs from
    // 0x08000000 to 0x08007FFF.
    chip.FlashEnd = profile.flashStart + static_cast<std::uint32_t>(chip.FlashKB) * 1024u - 1u;
    // Has to stay after the erase above, which sets these same bytes to 0xFF.
    if (profile.setsWriteProtectComplements) SetWriteProtectComplements(images);
}

// Does for the option bytes what the CPT row does in ApplyProfileToChip, with the steps written
// out instead of read from the row. A change to that row's erase, complement or length fields
// needs the same change here.
void ResetCptOptionBytes(TargetChip& chip, MemoryImages& images) {
    EraseOptionBytes(images);
    SetWriteProtectComplements(images);
    chip.OptionDataLength = 32;
    // Copied last, so that the NVM image receives the complements as well as the erased bytes.
    // Bytes of the NVM image from 128 on are not touched.
    std::copy_n(images.OptionImage.begin(), 128, images.NvmImage.begin());
}

}  // namespace tavrel
