#pragma once
// What the panel says of the images a station was set up with, and the sums kept with
// it: the loaded file's range and checksum, the flash and NVM checksums, and a CPT part's
// option bytes taken out of the file's data.

#include <cstdint>
#include <string>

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

// Where the image came from after the main flash was read back into it.
struct ReadBackOrigin {
    int channel = 0;
    std::string when;          // the long time of the read's end
    std::string previousFile;  // what LoadedFile named before, if anything
};
// After the main flash was read back into the image: its checksums are computed and the
// loaded-file bookkeeping (and the product a stand-alone record names) names the read-back
// (channel, time, the sum of its bytes) in place of the file loaded before, so the read's
// own record row already says so.
ReadBackOrigin NameReadBackImage(Station& station, int channel);
// Then the panel says the image holds what was read.
void SayReadBackImage(Station& station, const ReadBackOrigin& origin);

}  // namespace tavrel
