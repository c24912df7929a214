/*
 * Holds the selected part's identity and memory geometry; ConfirmPart fills in the catalogue
 * fields, then ApplyProfileToChip derives pages and addresses.
 */
#pragma once
#include <cstdint>
#include <string>

namespace tavrel {

// The values double as row positions in kFamilies and kProfiles, so renumbering means reordering
// both.
enum class ChipFamily : std::uint8_t { LKS = 0, CPT = 1, FG = 2, SC = 3 };

// The selected microcontroller, shared by every subsystem.
struct TargetChip {
    ChipFamily Family = ChipFamily::FG;
    std::string PartName;
    std::uint8_t CatalogIndex = 0;
    std::uint8_t ModelCode = 0x0C;
    std::uint8_t FamilyCode = 0x00;
    std::uint16_t FlashKB = 128;
    std::uint16_t NvmSize = 0;
    std::uint16_t PageSize = 1024;
    std::uint16_t PageCount = 128;
    std::uint32_t FlashStart = 0;
    // Inclusive: the address of the last flash byte.
    std::uint32_t FlashEnd = 0;
    std::uint32_t NvmStart = 0;
    std::uint32_t NvmEnd = 0;
    std::uint32_t AuxStart = 0;
    std::uint8_t OptionDataLength = 0;
    bool IsCptA3 = false;
    std::uint8_t FamilyFlags = 0x00;
};

}  // namespace tavrel
