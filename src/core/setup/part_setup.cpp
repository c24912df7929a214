/*
 * Resets a station to its starting chip record and switches it to another part. ChoosePartNamed
 * finds the catalogue entry and confirms it, TakeChosenPart drops what belonged to the previous
 * part, and ApplyPartProfile then lays the family's row over chip, settings, images and choices.
 */
#include "setup/part_setup.h"

#include "chips/catalogue.h"
#include "chips/family_profile.h"

namespace tavrel {

void ApplyStationDefaults(Station& station) {
    station.state.chipSelected = false;
    station.state.fileLoaded = false;

    TargetChip& chip = station.chip;
    chip.Family = ChipFamily::FG;
    // The three sizes agree: 128 pages of 1024 bytes are 131072 bytes, which is 128 KB.
    chip.FlashKB = 128;
    chip.PageSize = 1024;
    chip.PageCount = 128;
    chip.ModelCode = 0x0C;
    chip.FamilyCode = 0;
    chip.CatalogIndex = 0;
    chip.NvmSize = 0;
    chip.FamilyFlags = 0;

    ProgrammingSettings& settings = station.settings;
    settings.snFlags = settings.interfaceFlags = settings.powerFlags = 0;
    settings.memoryFlags = settings.checkFlags = 0;
}

// Overwrites the supply and option-write choices, but only ever clears the watchdog choice;
// otherwise that keeps its earlier value.
void ApplyPartProfile(Station& station, SettingsChoices& choices, ChipFamily family) {
    const FamilyProfile& profile = ProfileOf(family);
    ApplyProfileToChip(profile, station.chip, station.settings, station.images);
    choices.supplyLevel = static_cast<int>(profile.supply);
    choices.optionBytes = profile.optionWriteByDefault;
    // A watchdog the part does not have is never switched on.
    if ((profile.hasWatchdogOption && station.chip.IsCptA3) || profile.optionStepCarriesNvm) choices.watchdog = false;
}

void TakeChosenPart(Station& station, SettingsChoices& choices) {
    if (!station.state.chipSelected) return;
    const ChipFamily family = NormalizeFamily(static_cast<std::uint8_t>(station.chip.Family));
    station.state.fileLoaded = false;
    // Clears the project path too, so a project load has to set its own path after this call.
    station.loadedFile.project.clear();
    choices.nvmData = false;
    choices.readOutProtection = false;
    station.panel.AddMessageLine("Chip \"" + station.chip.PartName + "\" has been selected!");
    ApplyPartProfile(station, choices, family);
}

bool ChoosePartNamed(Station& station, SettingsChoices& choices, const std::string& name) {
    const auto part = FindPart(name);
    // An unknown name returns before the station or the choices are touched.
    if (!part) return false;
    station.chip.Family = part->family;
    ConfirmPart(station.chip, station.state.chipSelected, part->family, part->index);
    // Comparing with the recorded name keeps the loaded file when the same part is chosen again.
    if (station.recordChipName != station.chip.PartName) {
        station.recordChipName = station.chip.PartName;
        TakeChosenPart(station, choices);
    } else if (ProfileOf(station.chip.Family).nvmSize) {
        // Confirming the part already shown is no change of part; an SC part would keep
        // the data-area size 0 the catalogue gave it, so its row applies.
        ApplyPartProfile(station, choices, station.chip.Family);
    }
    return true;
}

}  // namespace tavrel
