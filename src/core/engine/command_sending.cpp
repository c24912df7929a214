#include "engine/command_sending.h"

#include <algorithm>
#include <span>

#include "codec/byte_order.h"
#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "engine/station.h"

namespace tavrel {
namespace {

constexpr std::size_t kUndefinedTail = 144;  // read and chip-operation payloads

std::uint8_t* StartCommand(Station& app, int ch, std::uint8_t code, std::uint16_t parameter) {
    std::uint8_t* frame = app.channels[ch].frameBuffer.data();
    WriteCommandHeader(frame, code, parameter, CurrentChipCodes(app));
    return frame;
}

// The block's fields from the session; the random byte is drawn here, once per block.
SettingsBlock CurrentSettingsBlock(Station& app, std::uint16_t blockWord) {
    SettingsBlock block;
    block.chip = CurrentChipCodes(app);
    block.settings = app.settings;
    block.sums = {app.checksums.flashCrc, app.checksums.flashAcc, app.checksums.nvmCrc, app.checksums.nvmAcc};
    block.projectWords = app.projectWords;
    block.blockWord = blockWord;
    block.randomByte = RandomByteBelow255(app);
    return block;
}

}  // namespace

std::uint8_t RandomByteBelow255(Station& app) { return static_cast<std::uint8_t>(app.platform.random.nextByte() % 255); }

std::uint16_t RandomWordBelow65535(Station& app) {
    const unsigned low = app.platform.random.nextByte();
    const unsigned high = app.platform.random.nextByte();
    return static_cast<std::uint16_t>(((high << 8) | low) % 65535);
}

ChipCodes CurrentChipCodes(const Station& app) {
    const TargetChip& chip = app.chip;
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

void BuildSettingsBlock(Station& app, std::uint8_t* out, std::uint16_t blockWord) {
    WriteSettingsBlock(CurrentSettingsBlock(app, blockWord), out);
}

void BuildOfflineRecord(Station& app, std::uint8_t* out) {
    OfflineRecord record;
    // The programmers' random stream: the block's word, its byte, then the record's tail.
    const std::uint16_t blockWord = RandomWordBelow65535(app);
    record.block = CurrentSettingsBlock(app, blockWord);
    record.fileChecksum = app.loadedFile.fileChecksum;
    std::copy_n(app.images.OptionImage.begin(), kRecordOptionBytes, record.optionBytes.begin());
    record.chipName = app.recordChipName;
    record.product = app.recordProductName;
    for (std::uint8_t& b : record.randomBytes) b = RandomByteBelow255(app);
    WriteOfflineRecord(record, out);
}

void SendFrame(Station& app, int ch, std::size_t decodedLength) {
    ProgrammerChannel& channel = app.channels[ch];
    const std::uint16_t wire = EscapeFrame(channel.frameBuffer.data(), decodedLength, channel.txBuffer.data());
    if (channel.port) channel.port->write(channel.txBuffer.data(), wire);
}

void SendConfigDownload(Station& app, int ch) {
    std::uint8_t* frame = StartCommand(app, ch, kCmdConfigDownload, 0);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    BuildOfflineRecord(app, payload);
    std::copy_n(payload, kOfflineRecordSize, payload + kOfflineRecordSize);
    ScrambleConfigPayload(payload, 2 * kOfflineRecordSize, 0);
    SendFrame(app, ch, SealCommandFrame(frame, 2 * kOfflineRecordSize));
}

void SendBlockCommand(Station& app, int ch, std::uint8_t code, std::uint16_t blockIndex) {
    std::uint8_t* frame = StartCommand(app, ch, code, blockIndex);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    const bool nvm = code == kCmdNvmDownload || code == kCmdNvmWriteBlock || code == kCmdReadNvmBlock;
    const std::span<const std::uint8_t> image =
        nvm ? std::span<const std::uint8_t>(app.images.NvmImage) : std::span<const std::uint8_t>(app.images.MainFlashImage);
    std::uint16_t length = 0;
    if (code == kCmdMainDownload || code == kCmdNvmDownload) {
        CopyImageBlock(image, blockIndex, payload);
        length = kBlockBytes;
    } else if (code == kCmdProgramBlock || code == kCmdNvmWriteBlock) {
        BuildSettingsBlock(app, payload, 0);
        CopyImageBlock(image, blockIndex, payload + kSettingsBlockSize);
        length = kSettingsBlockSize + kBlockBytes;
    } else {
        BuildSettingsBlock(app, payload, 0);
        std::fill_n(payload + kSettingsBlockSize, kUndefinedTail, 0);
        length = kSettingsBlockSize + kUndefinedTail;
    }
    SendFrame(app, ch, SealCommandFrame(frame, length));
}

void SendChipOperation(Station& app, int ch, std::uint16_t subCommand) {
    std::uint8_t* frame = StartCommand(app, ch, kCmdChipOperation, subCommand);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    BuildSettingsBlock(app, payload, 0);
    std::uint16_t length = kSettingsBlockSize + kUndefinedTail;
    if (subCommand == kOpWriteOption) {
        std::copy_n(app.images.OptionImage.begin(), 128, payload + kSettingsBlockSize);
        length = kSettingsBlockSize + 128;
    } else {
        std::fill_n(payload + kSettingsBlockSize, kUndefinedTail, 0);
    }
    SendFrame(app, ch, SealCommandFrame(frame, length));
}

void SendReadMemory(Station& app, int ch) {
    std::uint8_t* frame = StartCommand(app, ch, kCmdChipOperation, kOpReadMemory);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    BuildSettingsBlock(app, payload, 0);
    WriteU32(payload + 48, app.readAddress.readAddress);
    WriteU16(payload + 52, app.readAddress.readLength);
    SendFrame(app, ch, SealCommandFrame(frame, kSettingsBlockSize));
}

void SendRestart(Station& app, int ch) {
    app.channels[ch].answerAfterStepDue = true;
    std::uint8_t* frame = app.channels[ch].frameBuffer.data();
    const std::uint8_t bytes[] = {kCmdRestart, 0x52, 0x45, 0x53, 0x54, 0xA8};
    std::copy(std::begin(bytes), std::end(bytes), frame);
    frame[8] = 0;
    frame[9] = 0;
    SendFrame(app, ch, SealCommandFrame(frame, 2));
}

}  // namespace tavrel
