#pragma once
// Object files in and out of the chip's images: the open, load-more and NVM commands,
// the checks of where a file's data lands in the part, and the save commands.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "images/object_files.h"
#include "images/object_records.h"

namespace tavrel {

class App;


// Where a BIN file goes: the offset from the image start, or nothing when the operator
// did not confirm a usable address (the load is then refused).
using BinOffsetSource = std::function<std::optional<std::uint32_t>()>;

// The offset for an absolute chip address, checked against the chip's main flash; the
// refusal is shown to the operator.
std::optional<std::uint32_t> BinOffsetForAddress(App& app, std::uint32_t address);
// The BIN offset dialog as the desktop shows it.
std::optional<std::uint32_t> AskBinOffset(App& app);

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

struct ObjectLoad {
    bool loaded = false;
    LoadResult result = LoadResult::NoChip;
    std::string message;  // why it did not load, for a box or standard error
    int badLines = 0;     // lines the operator chose to pass over
};

// The box the window shows for a load that did not happen, or none when the operator
// decided it himself (cancel, abort) and the panel says so already.
void ShowLoadOutcome(App& app, const ObjectLoad& load);

// Open (new image set) and load more (added to it); the path was chosen already.
ObjectLoad OpenObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                          CutFileChoice cutFile = CutFileChoice::Ask);
ObjectLoad LoadMoreObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                              CutFileChoice cutFile = CutFileChoice::Ask);
// NVM data into the data-area image.
ObjectLoad LoadNvmDataFile(App& app, const std::string& path, CutFileChoice cutFile = CutFileChoice::Ask);



// The whole flash range of the chip as BIN, Intel HEX or S-record (filter 1, 2, 3); for a
// CPT part the two text formats carry its 128 option bytes at NvmStart too.
bool SavedWithOptionBytes(const App& app, int filterIndex);
// What a save in that format leaves out of what the loaded file carried (a CPT file's
// option bytes in a BIN file); empty when nothing.
std::string OptionBytesNotSaved(const App& app, int filterIndex);
// The bytes a save of the main flash in that format writes; nothing for an unknown format.
std::optional<std::string> FlashImageContent(const App& app, int filterIndex);
bool SaveFlashImage(App& app, const std::string& path, int filterIndex, std::string& error);
bool SaveNvmImage(App& app, const std::string& path, std::string& error);

// The commands of the main window.
void FileOpenBtnClick(App& app);
void SpdBtnLoadMoreClick(App& app);
void LoadNVMDataFile1Click(App& app);
void FileSaveBtnClick(App& app);
void SaveNVMDatatoFile1Click(App& app);

}  // namespace tavrel
