/*
 * Turns the session's state into command frames and puts them on a channel's port. A command
 * starts its header in the channel's frame buffer, fills the payload behind it and seals the
 * frame; SendFrame then escapes the sealed length into the transmit buffer and writes it. Settings
 * blocks and offline records are gathered afresh from the station for each frame. Their random
 * bytes come from one shared stream, so the order of the draws is part of the result. Since a
 * channel has one frame buffer, each frame must be sent before the next is built there.
 */
#include "engine/command_sending.h"

#include <algorithm>
#include <span>

#include "codec/byte_order.h"
#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "engine/chip_serial_numbers.h"
#include "engine/reply_discipline.h"
#include "engine/station.h"

namespace tavrel {
namespace {

constexpr std::size_t kUndefinedTail = 144;  // read and chip-operation payloads

// Hands back the start of the channel's own buffer, not a copy: callers add the payload offset
// themselves and later pass the same pointer to SealCommandFrame.
std::uint8_t* StartCommand(Station& station, int ch, std::uint8_t code, std::uint16_t parameter) {
    std::uint8_t* frame = station.channels[ch].frameBuffer.data();
    WriteCommandHeader(frame, code, parameter, CurrentChipCodes(station));
    return frame;
}

// The block's fields from the session; the random byte is drawn here, once per block.
SettingsBlock CurrentSettingsBlock(Station& station, std::uint16_t blockWord) {
    SettingsBlock block;
    block.chip = CurrentChipCodes(station);
    block.settings = station.settings;
    // Filled by position, so the order must stay CRC then byte sum, flash before NVM.
    block.sums = {station.checksums.flashCrc, station.checksums.flashAcc, station.checksums.nvmCrc, station.checksums.nvmAcc};
    block.projectWords = station.projectWords;
    block.blockWord = blockWord;
    block.randomByte = RandomByteBelow255(station);
    return block;
}

}  // namespace

// The remainder keeps 255 out: a draw of 255 becomes 0.
std::uint8_t RandomByteBelow255(Station& station) { return static_cast<std::uint8_t>(station.platform.random.nextByte() % 255); }

// The low byte is drawn first, in a statement of its own, because C++ leaves the order of two
// calls within one expression open. Draws of 0x34 and 0x12 give 0x1234; two of 0xFF give 65535,
// which wraps to 0.
std::uint16_t RandomWordBelow65535(Station& station) {
    const unsigned low = station.platform.random.nextByte();
    const unsigned high = station.platform.random.nextByte();
    return static_cast<std::uint16_t>(((high << 8) | low) % 65535);
}

// Read again for every header and settings block, so a change of chip shows in the next command
// built.
ChipCodes CurrentChipCodes(const Station& station) {
    const TargetChip& chip = station.chip;
    ChipCodes codes;
    codes.modelCode = chip.ModelCode;
    codes.familyCode = chip.FamilyCode;
    codes.catalogIndex = chip.CatalogIndex;
    codes.familyFlags = chip.FamilyFlags;
    codes.flashKB = chip.FlashKB;
    codes.pageCount = chip.PageCount;
    codes.pageSize = chip.PageSize;
    codes.nvmSize = chip.NvmSize;
    codes.flashStart = chip.FlashStart;
    codes.nvmStart = chip.NvmStart;
    codes.optionDataLength = chip.OptionDataLength;
    return codes;
}

// Each call takes one draw from the random stream, so an extra call shifts all later random bytes.
void BuildSettingsBlock(Station& station, std::uint8_t* out, std::uint16_t blockWord) {
    WriteSettingsBlock(CurrentSettingsBlock(station, blockWord), out);
}

namespace {

OfflineRecord CurrentOfflineRecord(Station& station) {
    OfflineRecord record;
    // The programmers' random stream: the block's word, its byte, then the record's tail.
    const std::uint16_t blockWord = RandomWordBelow65535(station);
    record.block = CurrentSettingsBlock(station, blockWord);
    record.fileChecksum = station.loadedFile.fileChecksum;
    std::copy_n(station.images.OptionImage.begin(), kRecordOptionBytes, record.optionBytes.begin());
    record.chipName = station.recordChipName;
    record.product = station.recordProductName;
    for (std::uint8_t& b : record.randomBytes) b = RandomByteBelow255(station);
    return record;
}

// A box given its own range of serial numbers starts at the range and stops at its end,
// through the count limit (a lower limit of the operator's stays).
void GiveStandaloneRange(const ProgrammerChannel& channel, ProgrammingSettings& settings) {
    // A length of zero means the box has no range of its own; it then keeps the common settings,
    // as it does when serial numbers are off.
    if (channel.standaloneRangeLength == 0 || settings.snEnabled == 0) return;
    settings.snValue = channel.standaloneRangeStart;
    // With a range of 100, an active limit of 40 stays 40, while a limit of 250, a limit of 0 or
    // one switched off becomes 100.
    const bool lowerLimit = settings.countLimitOn != 0 && settings.countLimit != 0 &&
                            settings.countLimit < channel.standaloneRangeLength;
    if (!lowerLimit) settings.countLimit = channel.standaloneRangeLength;
    // Switched on in either case, or the limit just set would not count as active and the box
    // could run past its range.
    settings.countLimitOn = 0x0F;
}

}  // namespace

void BuildOfflineRecord(Station& station, std::uint8_t* out) { WriteOfflineRecord(CurrentOfflineRecord(station), out); }

void SendFrame(Station& station, int ch, std::size_t decodedLength) {
    ProgrammerChannel& channel = station.channels[ch];
    // Escaping can change the length, so the port gets the returned count and not decodedLength.
    const std::uint16_t wire = EscapeFrame(channel.frameBuffer.data(), decodedLength, channel.txBuffer.data());
    // Noted before the write, so the command is on record if the write fails at once; a channel
    // without a port is noted too.
    NoteCommandWritten(station, ch, wire);
    if (channel.port) channel.port->write(channel.txBuffer.data(), wire);
}

void SendConfigDownload(Station& station, int ch) {
    std::uint8_t* frame = StartCommand(station, ch, kCmdConfigDownload, 0);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    // A copy for this box alone: the range given next changes the record, not the station's
    // settings, and must be in place before the record is written out with its sums.
    OfflineRecord record = CurrentOfflineRecord(station);
    GiveStandaloneRange(station.channels[ch], record.block.settings);
    WriteOfflineRecord(record, payload);
    // The same record goes out twice, back to back. It is copied rather than built again, as a
    // second build would draw new random bytes and the two would differ. The copy comes before the
    // scrambling, which then runs over both as one payload.
    std::copy_n(payload, kOfflineRecordSize, payload + kOfflineRecordSize);
    ScrambleConfigPayload(payload, 2 * kOfflineRecordSize, 0);
    SendFrame(station, ch, SealCommandFrame(frame, 2 * kOfflineRecordSize));
}

void SendBlockCommand(Station& station, int ch, std::uint8_t code, std::uint16_t blockIndex) {
    std::uint8_t* frame = StartCommand(station, ch, code, blockIndex);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    // Both the downloads and the programming commands choose their image here; a code not listed
    // takes the main flash.
    const bool nvm = code == kCmdNvmDownload || code == kCmdNvmWriteBlock || code == kCmdReadNvmBlock;
    const std::span<const std::uint8_t> image =
        nvm ? std::span<const std::uint8_t>(station.images.NvmImage) : std::span<const std::uint8_t>(station.images.MainFlashImage);
    std::uint16_t length = 0;
    if (code == kCmdMainDownload || code == kCmdNvmDownload) {
        CopyImageBlock(image, blockIndex, payload);
        length = kBlockBytes;
    } else if (code == kCmdProgramBlock || code == kCmdNvmWriteBlock) {
        BuildSettingsBlock(station, payload, 0);
        CopyImageBlock(image, blockIndex, payload + kSettingsBlockSize);
        // The number goes into the frame's copy, so the loaded image stays as it was. It has to
        // follow CopyImageBlock, which would otherwise overwrite it. NVM blocks get none.
        if (code == kCmdProgramBlock) PlaceSerialNumber(station, ch, blockIndex, payload + kSettingsBlockSize);
        length = kSettingsBlockSize + kBlockBytes;
    } else {
        BuildSettingsBlock(station, payload, 0);
        // The frame buffer still holds the previous command, so the tail is zeroed to keep old
        // bytes off the wire.
        std::fill_n(payload + kSettingsBlockSize, kUndefinedTail, 0);
        length = kSettingsBlockSize + kUndefinedTail;
    }
    SendFrame(station, ch, SealCommandFrame(frame, length));
}

void SendChipOperation(Station& station, int ch, std::uint16_t subCommand) {
    std::uint8_t* frame = StartCommand(station, ch, kCmdChipOperation, subCommand);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    BuildSettingsBlock(station, payload, 0);
    std::uint16_t length = kSettingsBlockSize + kUndefinedTail;
    if (subCommand == kOpWriteOption) {
        // An option write carries 128 option bytes behind the settings block in place of the 144
        // zeros, and the length shrinks to match.
        std::copy_n(station.images.OptionImage.begin(), 128, payload + kSettingsBlockSize);
        length = kSettingsBlockSize + 128;
    } else {
        std::fill_n(payload + kSettingsBlockSize, kUndefinedTail, 0);
    }
    SendFrame(station, ch, SealCommandFrame(frame, length));
}

void SendReadMemory(Station& station, int ch) {
    std::uint8_t* frame = StartCommand(station, ch, kCmdChipOperation, kOpReadMemory);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    BuildSettingsBlock(station, payload, 0);
    // Written once the block is built, so that building it cannot overwrite them: the address
    // takes payload bytes 48 to 51, the length 52 and 53. No tail follows.
    WriteU32(payload + 48, station.readAddress.readAddress);
    WriteU16(payload + 52, station.readAddress.readLength);
    SendFrame(station, ch, SealCommandFrame(frame, kSettingsBlockSize));
}

void SendRestart(Station& station, int ch) {
    // Set before the frame is sent, so an answer is already expected when the write happens.
    station.channels[ch].answerAfterStepDue = true;
    std::uint8_t* frame = station.channels[ch].frameBuffer.data();
    // This header is written by hand and carries no chip codes; the payload is just the two zero
    // bytes at 8 and 9.
    const std::uint8_t bytes[] = {kCmdRestart, 0x52, 0x45, 0x53, 0x54, 0xA8};
    std::copy(std::begin(bytes), std::end(bytes), frame);
    frame[8] = 0;
    frame[9] = 0;
    SendFrame(station, ch, SealCommandFrame(frame, 2));
}

}  // namespace tavrel
