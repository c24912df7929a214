#pragma once
// The fixed catalogue of target parts. The index of a part in its family list goes to
// the programmers in every command header, so names and order are a wire contract.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chips/target_chip.h"

namespace tavrel {

struct FamilyInfo {
    ChipFamily family;
    const char* tag;            // "LKS", "CPT", "FG", "SC"
    std::uint8_t familyCode;    // wire code
    const char* dialogCaption;  // radio caption in the chip dialog
    std::span<const char* const> parts;
};

const FamilyInfo& FamilyOf(ChipFamily family);
// A family byte that is not 0, 1 or 2 (a damaged project file) counts as SC.
ChipFamily NormalizeFamily(std::uint8_t value);
std::span<const FamilyInfo> AllFamilies();

// Main flash size in KiB of a part, by its family's naming rules.
std::uint16_t PartFlashKB(ChipFamily family, std::string_view partName);

struct PartRef {
    ChipFamily family;
    int index;
};
// A part by its catalogue name; a name given without its trailing blank still finds it.
std::optional<PartRef> FindPart(std::string_view name);

// The dialog's confirm step: chipSelected, PartName, FlashKB, NvmSize, FamilyCode and
// CatalogIndex from the catalogue entry; nothing else of the chip changes.
void ConfirmPart(TargetChip& chip, bool& chipSelected, ChipFamily family, int index);

}  // namespace tavrel
