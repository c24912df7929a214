#pragma once
// A station's images out to files: the whole flash range of the chip as BIN, Intel HEX
// or S-record (filter 1, 2, 3, the save dialog's numbers), and the NVM data as BIN.

#include <optional>
#include <string>

#include "engine/station.h"

namespace tavrel {

// Whether a save in that format carries a CPT part's 128 option bytes at NvmStart (the
// two text formats do).
bool SavedWithOptionBytes(const Station& station, int filterIndex);
// What a save in that format leaves out of what the loaded file carried (a CPT file's
// option bytes in a BIN file); empty when nothing.
std::string OptionBytesNotSaved(const Station& station, int filterIndex);
// The bytes a save of the main flash in that format writes; nothing for an unknown format.
std::optional<std::string> FlashImageContent(const Station& station, int filterIndex);
bool SaveFlashImage(const Station& station, const std::string& path, int filterIndex, std::string& error);
bool SaveNvmImage(const Station& station, const std::string& path, std::string& error);

}  // namespace tavrel
