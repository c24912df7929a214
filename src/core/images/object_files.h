#pragma once
// Object files in and out of the images: the open, load-more and NVM commands, the
// format chosen by extension, raw binary files, and the save commands.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "images/object_records.h"

namespace tavrel {

class App;

enum class ObjectFormat { IntelHex, SRecord, Binary, None };

// ".hex" in any case is Intel HEX; ".S1" and a digit (".S10" to ".S19", and longer
// extensions that begin so) is S-record; ".BIN" is binary; anything else is nothing.
ObjectFormat FormatByExtension(const std::string& path);

// Where a BIN file goes: the offset from the image start, or nothing when the operator
// did not confirm a usable address (the load is then refused).
using BinOffsetSource = std::function<std::optional<std::uint32_t>()>;

// The offset for an absolute chip address, checked against the chip's main flash; the
// refusal is shown to the operator.
std::optional<std::uint32_t> BinOffsetForAddress(App& app, std::uint32_t address);
// The BIN offset dialog as the desktop shows it.
std::optional<std::uint32_t> AskBinOffset(App& app);

struct ObjectLoad {
    bool loaded = false;  // false: refused or not opened; nothing changed
};

// Open (new image set) and load more (added to it); the path was chosen already.
ObjectLoad OpenObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset);
ObjectLoad LoadMoreObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset);
// NVM data into the data-area image.
bool LoadNvmDataFile(App& app, const std::string& path);

// Raw binary reading: at most 1 MiB, every byte added to checksum; returns the index of
// the last byte read (size - 1, so -1 for an empty file) as a 32-bit value.
std::uint32_t ReadBinBytes(std::string_view bytes, std::span<std::uint8_t> destination, std::uint32_t firstIndex,
                           std::uint32_t& checksum);

// The whole flash range of the chip as BIN, Intel HEX or S-record (filter 1, 2, 3).
bool SaveFlashImage(App& app, const std::string& path, int filterIndex, std::string& error);
bool SaveNvmImage(App& app, const std::string& path, std::string& error);
bool WriteBinFile(const std::string& path, std::span<const std::uint8_t> bytes, std::int64_t first,
                  std::int64_t last, std::string& error);

// The commands of the main window.
void FileOpenBtnClick(App& app);
void SpdBtnLoadMoreClick(App& app);
void LoadNVMDataFile1Click(App& app);
void FileSaveBtnClick(App& app);
void SaveNVMDatatoFile1Click(App& app);

}  // namespace tavrel
