#pragma once
// Object files into a station's images: opening a file (a new image set), adding one to
// it, and NVM data; the checks of where a file's data lands in the part. The operator's
// questions come in as values and callbacks, or through the station's prompts (a bad
// line, data partly outside the part, a file without its end record).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/station.h"
#include "setup/settings_choices.h"

namespace tavrel {

// Where a BIN file goes: the offset from the image start, or nothing when the operator
// did not confirm a usable address (the load is then refused).
using BinOffsetSource = std::function<std::optional<std::uint32_t>()>;

// What a load did. Only Loaded changed anything; Aborted also clears the loaded-file flag.
enum class LoadResult {
    Loaded,
    NoChip,         // no part chosen
    NoFile,         // load-more with no file loaded to add to
    UnknownFormat,  // the name tells no format that is read
    CannotOpen,
    NoAddress,      // a BIN file without a confirmed load address
    Aborted,        // the operator stopped at a bad line
    NoData,         // the file holds no data bytes
    OutsideChip,    // none of its data lands in the part's memory
    Cancelled,      // the operator declined a file whose data partly lies outside the part
    NoEndRecord,    // a record file without its end record, not taken
};

// What becomes of a HEX or S-record file that does not close with its end record (it may
// have been cut short): the window asks the operator; the command line refuses it unless
// told to load it.
enum class CutFileChoice { Ask, Refuse, Load };

// Which view of the data area a load leaves to be shown beside the flash.
enum class DataAreaShown { None, OptionBytes, Nvm };

struct ObjectLoad {
    bool loaded = false;
    LoadResult result = LoadResult::NoChip;
    std::string message;  // why it did not load, for a box or standard error
    int badLines = 0;     // lines the operator chose to pass over
    // For the window, when loaded: the flash to show again (and, for a new image set,
    // the file's name and path), and the data-area view.
    bool flashChanged = false;
    bool newImageSet = false;
    DataAreaShown dataArea = DataAreaShown::None;
};

// Open (new image set) and load more (added to it). The NVM choice follows the data of a
// new image set.
ObjectLoad OpenObjectFile(Station& station, SettingsChoices& choices, const std::string& path,
                          const BinOffsetSource& binOffset, CutFileChoice cutFile = CutFileChoice::Ask);
ObjectLoad LoadMoreObjectFile(Station& station, SettingsChoices& choices, const std::string& path,
                              const BinOffsetSource& binOffset, CutFileChoice cutFile = CutFileChoice::Ask);
// NVM data into the data-area image; the NVM choice follows it.
ObjectLoad LoadNvmDataFile(Station& station, SettingsChoices& choices, const std::string& path,
                           CutFileChoice cutFile = CutFileChoice::Ask);

// The offset of an absolute chip address within the main flash; an address outside it is
// refused, and the operator told.
std::optional<std::uint32_t> BinOffsetForAddress(Station& station, std::uint32_t address);

}  // namespace tavrel
