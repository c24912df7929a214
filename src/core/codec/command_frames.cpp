#include "codec/command_frames.h"

#include <algorithm>
#include <span>
#include <cstring>

#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "engine/station.h"
#include "text/text_encoding.h"

namespace tavrel {
namespace {

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Text fields carry the operator's code page; an empty text is sent as "?".
void PutText(std::uint8_t* at, std::size_t width, const std::string& utf8) {
    const std::string text = utf8.empty() ? std::string("?") : Utf8ToGbk(utf8);
    std::memset(at, 0, width);
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

}  // namespace

std::uint8_t RandomByteBelow255(Station& app) { return static_cast<std::uint8_t>(app.platform.random.nextByte() % 255); }

std::uint16_t RandomWordBelow65535(Station& app) {
    const unsigned low = app.platform.random.nextByte();
    const unsigned high = app.platform.random.nextByte();
    return static_cast<std::uint16_t>(((high << 8) | low) % 65535);
}

void BuildSettingsBlock(Station& app, std::uint8_t* out, std::uint16_t blockWord) {
    const TargetChip& chip = app.chip;
    const ProgrammingSettings& s = app.settings;
    const ChipChecksums& sums = app.checksums;
    std::memset(out, 0, kSettingsBlockSize);
    out[3] = chip.ModelCode;
    out[4] = chip.FamilyCode;
    out[5] = chip.CatalogIndex;
    out[6] = RandomByteBelow255(app);
    out[7] = s.autoDetect;
    WriteU16(out + 8, app.projectWords[0]);
    WriteU16(out + 10, blockWord);
    PutU32(out + 16, static_cast<std::uint32_t>(chip.FlashKB) * 1024u);
    WriteU16(out + 20, chip.FlashKB);
    WriteU16(out + 22, chip.PageCount);
    WriteU16(out + 24, chip.PageSize);
    WriteU16(out + 26, chip.NvmSize);
    out[28] = 0;
    out[29] = 1;
    WriteU16(out + 30, static_cast<std::uint16_t>(chip.NvmStart));
    out[32] = s.snFlags;
    out[33] = s.interfaceFlags;
    out[34] = s.powerFlags;
    out[35] = s.memoryFlags;
    out[36] = s.checkFlags;
    out[37] = chip.FamilyFlags;
    PutU32(out + 38, chip.FlashStart);
    out[42] = s.powerUpTime;
    out[43] = s.powerDownTime;
    out[44] = s.chipInTime;
    out[45] = s.chipOutTime;
    WriteU16(out + 46, static_cast<std::uint16_t>(chip.NvmStart >> 16));
    WriteU16(out + 48, sums.flashCrc);
    WriteU16(out + 50, sums.flashAcc);
    WriteU16(out + 52, sums.nvmCrc);
    WriteU16(out + 54, sums.nvmAcc);
    WriteU16(out + 56, app.projectWords[1]);
    WriteU16(out + 58, app.projectWords[2]);
    out[60] = chip.OptionDataLength;
    out[61] = 0;
    WriteU16(out + 62, s.runTime);
}

void BuildOfflineRecord(Station& app, std::uint8_t* out, const std::string& chipName, const std::string& productName) {
    const ProgrammingSettings& s = app.settings;
    std::memset(out, 0, kOfflineRecordSize);
    out[0] = 0x5A;  // "ZWLP"
    out[1] = 0x57;
    out[2] = 0x4C;
    out[3] = 0x50;
    BuildSettingsBlock(app, out + 4, RandomWordBelow65535(app));
    out[68] = s.snEnabled;
    out[69] = s.snSize;
    WriteU16(out + 70, s.snIncrement);
    PutU32(out + 72, s.snAddress);
    PutU32(out + 76, s.snValue);
    out[84] = s.countLimitOn;
    PutU32(out + 86, s.countLimit);
    WriteU16(out + 90, app.checksums.flashAcc);
    PutU32(out + 92, app.loadedFile.fileChecksum);
    std::copy_n(app.images.OptionImage.begin(), 128, out + 112);
    PutText(out + 240, 16, chipName);
    PutText(out + 256, 48, productName);
    for (int i = 0; i < 64; ++i) out[304 + i] = RandomByteBelow255(app);
    WriteU16(out + 508, FrameCrc(out, 0, 507));
    WriteU16(out + 510, ByteSum16(out, 0, 509));
}

namespace {

constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kUndefinedTail = 144;  // read and chip-operation payloads

std::uint8_t* StartCommand(Station& app, int ch, std::uint8_t code, std::uint16_t parameter) {
    std::uint8_t* frame = app.channels[ch].frameBuffer.data();
    frame[CommandFrame::kCode] = code;
    WriteU16(frame + CommandFrame::kParameter, parameter);
    frame[CommandFrame::kChipModel] = app.chip.ModelCode;
    frame[CommandFrame::kChipFamily] = app.chip.FamilyCode;
    frame[CommandFrame::kChipIndex] = app.chip.CatalogIndex;
    return frame;
}

// The image bytes of a block; positions past the image read as erased.
void CopyBlock(std::span<const std::uint8_t> image, std::uint16_t blockIndex, std::uint8_t* out) {
    const std::size_t from = static_cast<std::size_t>(blockIndex) * 1024;
    const std::size_t available = from < image.size() ? std::min(kBlockBytes, image.size() - from) : 0;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(std::min(from, image.size())), available, out);
    std::fill(out + available, out + kBlockBytes, 0xFF);
}

}  // namespace

void SendFrame(Station& app, int ch, std::size_t decodedLength) {
    ProgrammerChannel& channel = app.channels[ch];
    const std::uint16_t wire = EscapeFrame(channel.frameBuffer.data(), decodedLength, channel.txBuffer.data());
    if (channel.port) channel.port->write(channel.txBuffer.data(), wire);
}

void SendConfigDownload(Station& app, int ch) {
    std::uint8_t* frame = StartCommand(app, ch, kCmdConfigDownload, 0);
    std::uint8_t* payload = frame + CommandFrame::kPayload;
    BuildOfflineRecord(app, payload, app.recordChipName, app.recordProductName);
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
        CopyBlock(image, blockIndex, payload);
        length = kBlockBytes;
    } else if (code == kCmdProgramBlock || code == kCmdNvmWriteBlock) {
        BuildSettingsBlock(app, payload, 0);
        CopyBlock(image, blockIndex, payload + kSettingsBlockSize);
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
    PutU32(payload + 48, app.readAddress.readAddress);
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
