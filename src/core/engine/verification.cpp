#include "engine/verification.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chips/family_profile.h"
#include "images/memory_images.h"
#include "codec/frame_codec.h"
#include "engine/chip_serial_numbers.h"
#include "engine/status_report.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr std::size_t kBlockBytes = 4096;

const std::uint8_t* ReplyData(Station& station, int ch) { return station.channels[ch].frameBuffer.data() + ReplyFrame::kPayload; }

// The box is modal, but other channels go on meanwhile; this one must not time out while
// the operator reads it. A step that ended meanwhile (its line failed) asks nothing more.
bool OperatorGoesOn(Station& station, int ch, const char* what, std::uint32_t address, std::uint8_t ours, std::uint8_t chip) {
    // Eight channels may ask at once: each box says whose chip it is about.
    const std::string text = Printf("Channel %d: Chip 1: %s 0x%08X = 0x%02X, Chip = 0x%02X", ch + 1, what, address,
                                    ours, chip);
    station.channels[ch].awaitingOperator = true;
    const bool goOn = station.prompts().yesAbort(text) == PromptAnswer::Yes;
    station.channels[ch].awaitingOperator = false;
    return goOn && station.channels[ch].busy;
}

}  // namespace

bool ReplyHolds(Station& station, int ch, std::size_t dataBytes) {
    // Header, data, checksum.
    return station.channels[ch].frameLength >= ReplyFrame::kPayload + dataBytes + 2;
}

bool CompareMainBlock(Station& station, int ch) {
    // The reply is copied first: while a mismatch box is open the channel's buffers may
    // take further frames (progress reports), which must not change what is compared.
    std::array<std::uint8_t, kBlockBytes> reply;
    std::copy_n(ReplyData(station, ch), kBlockBytes, reply.begin());
    const std::uint8_t* chip = reply.data();
    const std::uint16_t blockIndex = station.channels[ch].blockIndex;
    const std::size_t offset = static_cast<std::size_t>(blockIndex) * 1024;
    // What the chip should hold: the image, with the serial number at its address.
    std::array<std::uint8_t, kBlockBytes> expected;
    std::copy_n(station.images.MainFlashImage.data() + offset, kBlockBytes, expected.begin());
    ExpectSerialNumber(station, ch, blockIndex, expected.data(), chip);
    const std::uint8_t* image = expected.data();
    if (std::memcmp(image, chip, kBlockBytes) == 0) return true;  // the usual case, at memory speed
    for (std::size_t row = 0; row < kBlockBytes / 16; ++row) {
        bool differed = false;
        for (std::size_t i = row * 16; i < row * 16 + 16; ++i) {
            if (image[i] == chip[i]) continue;
            differed = true;
            const auto address = static_cast<std::uint32_t>(station.chip.FlashStart + offset + i);
            if (!OperatorGoesOn(station, ch, "Buffer Address", address, image[i], chip[i])) return false;
        }
        // The first row with a difference ends the comparison.
        if (differed) return false;
    }
    return true;
}

bool CompareNvm(Station& station, int ch) {
    const std::size_t size = std::min<std::size_t>(station.chip.NvmSize, kNvmImageSize);
    std::array<std::uint8_t, kNvmImageSize> reply;
    std::copy_n(ReplyData(station, ch), size, reply.begin());
    const std::uint8_t* chip = reply.data();
    bool same = true;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t ours = station.images.NvmImage[i];
        if (ours == chip[i]) continue;
        same = false;
        if (!OperatorGoesOn(station, ch, "OTP Buffer Address", static_cast<std::uint32_t>(station.chip.NvmStart + i), ours, chip[i]))
            break;
    }
    return same;
}

void StageReadBack(Station& station) {
    // Whole blocks of 4 KiB cover the flash, as many as the image holds.
    const std::size_t blocks = (static_cast<std::size_t>(station.chip.FlashKB) + 3) / 4;
    station.images.MainFlashReadBack.assign(std::min(blocks * kBlockBytes, kMainFlashImageSize), FillValue(station.chip));
}

void StoreMainBlock(Station& station, int ch) {
    std::vector<std::uint8_t>& staged = station.images.MainFlashReadBack;
    const std::size_t offset = static_cast<std::size_t>(station.channels[ch].blockIndex) * 1024;
    if (offset + kBlockBytes > staged.size()) return;
    std::copy_n(ReplyData(station, ch), kBlockBytes, staged.begin() + static_cast<std::ptrdiff_t>(offset));
}

void TakeOverReadBack(Station& station) {
    std::vector<std::uint8_t>& staged = station.images.MainFlashReadBack;
    std::copy(staged.begin(), staged.end(), station.images.MainFlashImage.begin());
    std::vector<std::uint8_t>().swap(staged);  // a large part's copy is not kept between reads
}

void DropReadBack(Station& station, int ch) {
    std::vector<std::uint8_t>& staged = station.images.MainFlashReadBack;
    if (staged.empty()) return;
    std::vector<std::uint8_t>().swap(staged);
    const ProgrammerChannel& channel = station.channels[ch];
    const std::string& name = station.loadedFile.fileName;
    AddChannelNote(station, ch,
                   Printf("Main Flash read stopped after %u of %u KB: the image is unchanged", unsigned{channel.blockIndex},
                          unsigned{channel.blockEnd}) +
                       (name.empty() ? std::string(".") : " and still holds " + name + "."));
}

std::size_t OptionDataBytes(const Station& station) {
    constexpr std::size_t kOptionWords = 6;  // what every reply of this step carried at least
    const TargetChip& chip = station.chip;
    if (OptionBytesInDataArea(chip))
        return std::max(kOptionWords, static_cast<std::size_t>(chip.OptionDataLength / 16) * 16);
    if (OptionStepCarriesNvm(chip)) return std::max(kOptionWords, std::min<std::size_t>(chip.NvmSize, kNvmImageSize));
    return kOptionWords;
}

void ShowOptionNvmData(Station& station, int ch) {
    const std::uint8_t* data = ReplyData(station, ch);
    const TargetChip& chip = station.chip;
    if (OptionBytesInDataArea(chip)) {
        AddChannelMessage(station, ch, "Read Option/NVM Data: ");
        for (int row = 0; row < chip.OptionDataLength / 16; ++row)
            station.panel.AddLine(Printf(" 0x08010%02X0:", row) + HexBytes(data + row * 16, 16));
    } else if (OptionStepCarriesNvm(chip)) {
        AddChannelMessage(station, ch, "Read NVM Data: ");
        const std::size_t size = std::min<std::size_t>(chip.NvmSize, kNvmImageSize);
        std::copy_n(data, size, station.images.NvmImage.begin());
        station.reports().nvmImageRead();
    } else {
        AddChannelMessage(station, ch,
                          Printf("Read Option/NVM Data: 0x%02X%02X, 0x%02X%02X, ", data[1], data[0], data[5], data[4]));
    }
}

ChipUid ReplyChipUid(Station& station, int ch) {
    ChipUid uid;
    std::copy_n(ReplyData(station, ch), uid.size(), uid.begin());
    return uid;
}

void ShowChipId(Station& station, int ch) { AddChannelMessage(station, ch, ChipUidLine(ReplyChipUid(station, ch))); }

std::uint16_t ReplyDataLength(const Station& station, int ch) {
    return ReadU16(station.channels[ch].frameBuffer.data() + ReplyFrame::kPayloadLength);
}

void ShowMemoryDump(Station& station, int ch) {
    const std::uint8_t* data = ReplyData(station, ch);
    const std::uint32_t address = station.readAddress.readAddress;
    const int rows = std::max(1, station.readAddress.readLength / 16);
    for (int row = 0; row < rows; ++row)
        station.panel.AddLine(Printf("0x%08X : ", address + 16u * static_cast<std::uint32_t>(row)) + HexBytes(data + row * 16, 16));
}

}  // namespace tavrel
