#pragma once
// What sets one family apart, as a row of data per family: its memory map, the settings
// and option bytes a confirmed part starts from, and which areas it has and how they are
// written. The main window's family controls follow the same row (shell/chip_forms.h).

#include <cstdint>
#include <optional>

#include "codec/programming_settings.h"
#include "chips/target_chip.h"
#include "images/memory_images.h"

namespace tavrel {

// What the chip's data area at NvmStart holds, as far as the programmers are sent it.
enum class DataArea : std::uint8_t {
    Nvm,          // NVM data, from the NVM image
    OptionBytes,  // the option bytes; a file carries them above the flash
    None,         // nothing sends the NVM image
};

enum class SupplyVoltage : std::uint8_t { V33 = 0, V50 = 1 };  // the supply radio's items

struct FamilyProfile {
    ChipFamily family;

    // Memory map, completed from the catalogue's flash size.
    std::uint32_t flashStart;
    std::uint16_t pageSize;
    std::uint16_t pagesPerKB;
    std::uint32_t nvmStart;
    std::uint32_t nvmEnd;
    std::optional<std::uint16_t> nvmSize;  // set by the profile; else the catalogue's stays
    std::optional<std::uint32_t> auxStart;  // set by the profile; else left as it was
    std::optional<std::uint8_t> optionDataLength;  // likewise
    std::uint8_t familyFlags;
    std::uint8_t smallFlashFamilyFlags;  // for parts under 64 KB of flash
    // The part whose name starts so is the A3 variant (IsCptA3); null: the flag is left.
    const char* a3PartPrefix;

    // Settings a confirmed part starts from.
    std::uint8_t snFlags;
    std::uint8_t memoryFlags;
    std::uint8_t checkFlags;

    // The option image as a confirmed part starts it.
    bool erasesOptionImage;
    bool setsWriteProtectComplements;

    // Areas and how they are written.
    std::uint8_t fillValue;  // what a new image set starts filled with
    DataArea dataArea;
    // The option step writes and reads the NVM data block by block, and the window speaks
    // of NVM data where others speak of option bytes.
    bool optionStepCarriesNvm;

    // Defaults of the main window's family controls.
    SupplyVoltage supply;
    bool optionWriteByDefault;
    bool hasNvmFiles;                         // NVM file load/save commands
    std::optional<bool> hasOptionByteCommands;  // read/write option bytes; unset: left as they were
    bool hasReadOutProtection;
    bool hasWatchdogOption;  // except on the A3 variant
};

// The row of a family; a family byte out of range counts as SC, as NormalizeFamily says.
const FamilyProfile& ProfileOf(ChipFamily family);

// What a new image set of the part starts filled with.
std::uint8_t FillValue(const TargetChip& chip);
// Whether the part's option bytes sit in its data area (the CPT parts).
bool OptionBytesInDataArea(const TargetChip& chip);
// Whether the part's option step writes and reads its NVM data (the SC parts).
bool OptionStepCarriesNvm(const TargetChip& chip);

// Completes the chip's memory map and defaults from its family's row after a part has
// been confirmed, and resets the option image as the row says.
void ApplyProfileToChip(const FamilyProfile& profile, TargetChip& chip, ProgrammingSettings& settings,
                        MemoryImages& images);
// The option bytes a CPT part starts from, as its profile sets them, in the option image
// and in the option/NVM image its view and editor show.
void ResetCptOptionBytes(TargetChip& chip, MemoryImages& images);

}  // namespace tavrel
