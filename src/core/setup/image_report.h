#pragma once
// What the panel says of the images a station was set up with, and the sums kept with
// it: the loaded file's range and checksum, the flash and NVM checksums, and a CPT part's
// option bytes taken out of the file's data.

#include <cstdint>

#include "engine/station.h"
#include "setup/settings_choices.h"

namespace tavrel {

// Computes the flash checksums of chip addresses start..end and says them with the
// loaded file's range and checksum.
void ReportLoadedImage(Station& station, std::uint32_t start, std::uint32_t end);
// Computes the flash checksums again and says them.
void RefreshFlashChecksums(Station& station, std::uint32_t start, std::uint32_t end);
// A CPT file's option/NVM area, above the flash, into the option image and its length.
void ExtractOptionData(Station& station);

// The NVM data's range and checksums, said and kept. With nothing to show, the NVM
// choice goes off; with followData it is ticked exactly when the data is not blank, as a
// freshly loaded file asks. Whether there is data to show.
bool ReportNvmData(Station& station, SettingsChoices& choices, bool followData);

}  // namespace tavrel
