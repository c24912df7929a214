/*
 * Packs chip codes, settings and checksums into fixed byte layouts and unpacks them again. The
 * 64-byte settings block is the common piece: WriteOfflineRecord places it inside the 512-byte
 * record, adds the fields the block lacks, and closes with a CRC and a byte sum. Each writer has a
 * reader that uses the same offsets, so a field moved in one must move in the other. The image
 * checksums are taken as given from the caller; only the record's own two are computed here.
 * Output buffers must have room for the full structure.
 */
#include "codec/command_frames.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "codec/frame_codec.h"
#include "text/text_encoding.h"

namespace tavrel {
namespace {

constexpr std::uint8_t kRecordLetters[4] = {0x5A, 0x57, 0x4C, 0x50};  // "ZWLP"

// Where the record's own fields lie.
constexpr std::size_t kRecordBlockAt = 4;
// The record's own fields begin right behind the settings block, which takes bytes 4 to 67.
constexpr std::size_t kSnEnabledAt = 68;
constexpr std::size_t kSnSizeAt = 69;
constexpr std::size_t kSnIncrementAt = 70;
constexpr std::size_t kSnAddressAt = 72;
constexpr std::size_t kSnValueAt = 76;
constexpr std::size_t kCountLimitOnAt = 84;
constexpr std::size_t kCountLimitAt = 86;
constexpr std::size_t kRecordFlashAccAt = 90;
constexpr std::size_t kFileChecksumAt = 92;
// From here the fields touch each other: 128 option bytes reach 240, the 16-byte name 256, the
// 48-byte product text 304. Widening one would overwrite the next.
constexpr std::size_t kOptionBytesAt = 112;
constexpr std::size_t kChipNameAt = 240;
constexpr std::size_t kChipNameWidth = 16;
constexpr std::size_t kProductAt = 256;
constexpr std::size_t kProductWidth = 48;
constexpr std::size_t kRandomBytesAt = 304;
constexpr std::size_t kRecordCrcAt = 508;
// The sum is stored last because its range takes in the CRC in front of it.
constexpr std::size_t kRecordSumAt = 510;

// Text fields carry the operator's code page; an empty text is sent as "?".
void PutText(std::uint8_t* at, std::size_t width, const std::string& utf8) {
    const std::string text = utf8.empty() ? std::string("?") : Utf8ToGbk(utf8);
    std::memset(at, 0, width);
    // A longer text is cut at the field width. A text that fills the field has no zero after it,
    // which is why TakeText also stops at the width.
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

// Reads up to the first zero or the end of the field. An empty text written by PutText comes back
// as "?", not as empty.
std::string TakeText(const std::uint8_t* at, std::size_t width) {
    const auto* end = std::find(at, at + width, 0);
    return GbkToUtf8(std::string(at, end));
}

}  // namespace

void WriteSettingsBlock(const SettingsBlock& block, std::uint8_t* out) {
    const ChipCodes& chip = block.chip;
    const ProgrammingSettings& s = block.settings;
    const ImageChecksums& sums = block.sums;
    // Clears the bytes that no field below sets, such as 0 to 2 and 12 to 15, so that nothing left
    // in the buffer is sent.
    std::memset(out, 0, kSettingsBlockSize);
    out[3] = chip.modelCode;
    out[4] = chip.familyCode;
    out[5] = chip.catalogIndex;
    out[6] = block.randomByte;
    out[7] = s.autoDetect;
    WriteU16(out + 8, block.projectWords[0]);
    WriteU16(out + 10, block.blockWord);
    // The flash size goes out twice, in bytes here and in KB at 20: 64 KB is 0x00010000 here and
    // 64 there. ReadSettingsBlock takes only the KB value.
    WriteU32(out + 16, static_cast<std::uint32_t>(chip.flashKB) * 1024u);
    WriteU16(out + 20, chip.flashKB);
    WriteU16(out + 22, chip.pageCount);
    WriteU16(out + 24, chip.pageSize);
    WriteU16(out + 26, chip.nvmSize);
    out[28] = 0;
    out[29] = 1;
    // The NVM address is split, its low half here and its high half at 46: 0x08010000 gives 0x0000
    // and 0x0801.
    WriteU16(out + 30, static_cast<std::uint16_t>(chip.nvmStart));
    out[32] = s.snFlags;
    out[33] = s.interfaceFlags;
    out[34] = s.powerFlags;
    out[35] = s.memoryFlags;
    out[36] = s.checkFlags;
    out[37] = chip.familyFlags;
    WriteU32(out + 38, chip.flashStart);
    out[42] = s.powerUpTime;
    out[43] = s.powerDownTime;
    out[44] = s.chipInTime;
    out[45] = s.chipOutTime;
    WriteU16(out + 46, static_cast<std::uint16_t>(chip.nvmStart >> 16));
    WriteU16(out + 48, sums.flashCrc);
    WriteU16(out + 50, sums.flashAcc);
    WriteU16(out + 52, sums.nvmCrc);
    WriteU16(out + 54, sums.nvmAcc);
    WriteU16(out + 56, block.projectWords[1]);
    WriteU16(out + 58, block.projectWords[2]);
    out[60] = chip.optionDataLength;
    out[61] = 0;
    WriteU16(out + 62, s.runTime);
}

// Fields the block does not carry, such as the serial number and count limit, keep the defaults of
// ProgrammingSettings. The fixed bytes at 28, 29 and 61 are neither read nor checked.
SettingsBlock ReadSettingsBlock(const std::uint8_t* in) {
    SettingsBlock block;
    ChipCodes& chip = block.chip;
    ProgrammingSettings& s = block.settings;
    ImageChecksums& sums = block.sums;
    chip.modelCode = in[3];
    chip.familyCode = in[4];
    chip.catalogIndex = in[5];
    block.randomByte = in[6];
    s.autoDetect = in[7];
    block.projectWords[0] = ReadU16(in + 8);
    block.blockWord = ReadU16(in + 10);
    chip.flashKB = ReadU16(in + 20);
    chip.pageCount = ReadU16(in + 22);
    chip.pageSize = ReadU16(in + 24);
    chip.nvmSize = ReadU16(in + 26);
    // The high half is widened to 32 bits before the shift and joined to the low half, undoing the
    // split made when writing.
    chip.nvmStart = ReadU16(in + 30) | (static_cast<std::uint32_t>(ReadU16(in + 46)) << 16);
    s.snFlags = in[32];
    s.interfaceFlags = in[33];
    s.powerFlags = in[34];
    s.memoryFlags = in[35];
    s.checkFlags = in[36];
    chip.familyFlags = in[37];
    chip.flashStart = ReadU32(in + 38);
    s.powerUpTime = in[42];
    s.powerDownTime = in[43];
    s.chipInTime = in[44];
    s.chipOutTime = in[45];
    sums.flashCrc = ReadU16(in + 48);
    sums.flashAcc = ReadU16(in + 50);
    sums.nvmCrc = ReadU16(in + 52);
    sums.nvmAcc = ReadU16(in + 54);
    block.projectWords[1] = ReadU16(in + 56);
    block.projectWords[2] = ReadU16(in + 58);
    chip.optionDataLength = in[60];
    s.runTime = ReadU16(in + 62);
    return block;
}

void WriteOfflineRecord(const OfflineRecord& record, std::uint8_t* out) {
    const ProgrammingSettings& s = record.block.settings;
    std::memset(out, 0, kOfflineRecordSize);
    std::copy(std::begin(kRecordLetters), std::end(kRecordLetters), out);
    // Clears and fills only its own 64 bytes, so the letters before it survive.
    WriteSettingsBlock(record.block, out + kRecordBlockAt);
    out[kSnEnabledAt] = s.snEnabled;
    out[kSnSizeAt] = s.snSize;
    WriteU16(out + kSnIncrementAt, s.snIncrement);
    WriteU32(out + kSnAddressAt, s.snAddress);
    WriteU32(out + kSnValueAt, s.snValue);
    out[kCountLimitOnAt] = s.countLimitOn;
    WriteU32(out + kCountLimitAt, s.countLimit);
    // A second copy of the sum already in the settings block; ReadOfflineRecord uses the one in
    // the block and skips this one.
    WriteU16(out + kRecordFlashAccAt, record.block.sums.flashAcc);
    WriteU32(out + kFileChecksumAt, record.fileChecksum);
    std::copy(record.optionBytes.begin(), record.optionBytes.end(), out + kOptionBytesAt);
    PutText(out + kChipNameAt, kChipNameWidth, record.chipName);
    PutText(out + kProductAt, kProductWidth, record.product);
    std::copy(record.randomBytes.begin(), record.randomBytes.end(), out + kRandomBytesAt);
    // Both checks come after every field is in place, and the CRC before the sum. A field changed
    // later, or the two lines swapped, would make OfflineRecordIntact fail.
    WriteU16(out + kRecordCrcAt, FrameCrc(out, 0, kRecordCrcAt - 1));
    WriteU16(out + kRecordSumAt, ByteSum16(out, 0, kRecordSumAt - 1));
}

OfflineRecord ReadOfflineRecord(const std::uint8_t* in) {
    OfflineRecord record;
    record.block = ReadSettingsBlock(in + kRecordBlockAt);
    // A reference into the block just read, so the serial and count fields join the settings
    // already there. Reading the block after them would overwrite them.
    ProgrammingSettings& s = record.block.settings;
    s.snEnabled = in[kSnEnabledAt];
    s.snSize = in[kSnSizeAt];
    s.snIncrement = ReadU16(in + kSnIncrementAt);
    s.snAddress = ReadU32(in + kSnAddressAt);
    s.snValue = ReadU32(in + kSnValueAt);
    s.countLimitOn = in[kCountLimitOnAt];
    s.countLimit = ReadU32(in + kCountLimitAt);
    record.fileChecksum = ReadU32(in + kFileChecksumAt);
    std::copy_n(in + kOptionBytesAt, kRecordOptionBytes, record.optionBytes.begin());
    record.chipName = TakeText(in + kChipNameAt, kChipNameWidth);
    record.product = TakeText(in + kProductAt, kProductWidth);
    std::copy_n(in + kRandomBytesAt, kRecordRandomBytes, record.randomBytes.begin());
    return record;
}

// Needs all 512 bytes to be readable. The letters are compared first, so data of another kind is
// turned away before the CRC is worked out.
bool OfflineRecordIntact(const std::uint8_t* in) {
    return std::equal(std::begin(kRecordLetters), std::end(kRecordLetters), in) &&
           FrameCrc(in, 0, kRecordCrcAt - 1) == ReadU16(in + kRecordCrcAt) &&
           ByteSum16(in, 0, kRecordSumAt - 1) == ReadU16(in + kRecordSumAt);
}

// Sets only these fields; the rest of the frame keeps what the caller put there.
void WriteCommandHeader(std::uint8_t* frame, std::uint8_t code, std::uint16_t parameter, const ChipCodes& chip) {
    frame[CommandFrame::kCode] = code;
    WriteU16(frame + CommandFrame::kParameter, parameter);
    frame[CommandFrame::kChipModel] = chip.modelCode;
    frame[CommandFrame::kChipFamily] = chip.familyCode;
    frame[CommandFrame::kChipIndex] = chip.catalogIndex;
}

void CopyImageBlock(std::span<const std::uint8_t> image, std::uint16_t blockIndex, std::uint8_t* out) {
    // The index counts 1024-byte steps while a block holds 4096 bytes, so neighbouring full blocks
    // are 4 apart. In an image of 131072 bytes, index 126 starts at 129024: 2048 bytes are copied
    // and the other 2048 become 0xFF.
    const std::size_t from = static_cast<std::size_t>(blockIndex) * 1024;
    const std::size_t available = from < image.size() ? std::min(kBlockBytes, image.size() - from) : 0;
    // The start is held to the image size so that an index past the end still forms a valid
    // iterator; nothing is copied then, and the whole block is filled with 0xFF.
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(std::min(from, image.size())), available, out);
    std::fill(out + available, out + kBlockBytes, 0xFF);
}

}  // namespace tavrel
