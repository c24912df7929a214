/*
 * Sends a firmware image to one or more boxes, each channel at its own pace. UpgradeProgrammers
 * picks the channels, StartFirmwareUpgrade resets a channel and sends block 0, and from then on
 * each reply drives the next block through FirmwareBlockReplied until the finish frame ends the
 * operation. The channel's blockIndex and blockEnd hold the progress, while the loaded image is
 * shared by all channels. A file must have loaded as valid first, or nothing starts.
 */
#include "engine/firmware_upgrade.h"

#include "codec/firmware_file.h"
#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "engine/command_sending.h"
#include "engine/receive_path.h"
#include "engine/channel_display.h"
#include "engine/status_report.h"
#include "engine/station.h"
#include "images/file_io.h"

namespace tavrel {
namespace {

// The parts lie end to end: data from 8, its mask from 8 + 2048 = 2056, filler from 2056 + 2048 =
// 4104. With 32 filler bytes the payload ends at 4136, which is 8 + 4128.
constexpr std::size_t kDataAt = 8;
constexpr std::size_t kMaskAt = 2056;
constexpr std::size_t kFillerAt = 4104;
constexpr std::size_t kGroupBytes = 2048;
constexpr std::uint16_t kBlockPayload = 4128;

// Writes whole groups of three random bytes and a zero, so the byte count must be a multiple of
// four or the last group runs past the end.
void FillRandomGroups(Station& station, std::uint8_t* at, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 4) {
        at[i] = RandomByteBelow255(station);
        at[i + 1] = RandomByteBelow255(station);
        at[i + 2] = RandomByteBelow255(station);
        at[i + 3] = 0;
    }
}

// Low byte first, then reduced to 0..65524: a raw 65535 becomes 10.
std::uint16_t RandomMaskWord(Station& station) {
    const unsigned low = station.platform.random.nextByte();
    const unsigned high = station.platform.random.nextByte();
    return static_cast<std::uint16_t>(((high << 8) | low) % 65525);
}

}  // namespace

void LoadFirmwareFile(Station& station, const std::string& path) {
    std::string bytes, error;
    station.firmwareFile = path;
    station.state.firmwareFileValid = ReadWholeFile(path, bytes, error) && ParseFirmwareFile(bytes, station.firmware);
    // A failed load drops any earlier image too, so no upgrade can run on a file other than the
    // one named last.
    if (!station.state.firmwareFileValid) station.firmware = FirmwareImage{};
}

void StartFirmwareUpgrade(Station& station, int ch) {
    if (!station.state.firmwareFileValid) return;
    ProgrammerChannel& channel = station.channels[ch];
    const int blocks = station.firmware.BlockCount();
    channel.upgrading = true;
    // A box refused for older firmware arrives here unidentified; from now on it counts as
    // identified.
    channel.identified = true;
    // A new command: nothing of the last chip's step (its status, its number) is the upgrade's.
    channel.lastStatus = 0;
    channel.lastTimedOut = false;
    channel.lastOutOfStep = false;
    channel.serialNumber.reset();
    channel.serialNumberWritten = false;
    channel.commandStartedUs = station.clock().monotonicMicroseconds();
    channel.state = kStateFirmwareUpgrade;
    channel.timedGauge = false;
    channel.busy = true;
    channel.replyCountdown = 500;
    channel.blockIndex = 0;
    // One past the last block: with 3 blocks, indexes 0 to 2 are sent.
    channel.blockEnd = static_cast<std::uint16_t>(blocks);
    channel.bar.setMaximum(blocks);
    channel.bar.setProgress(2);
    channel.bar.setColor(GaugeColor::Blue);
    // The bar shows the upgrade, not the last chip's verdict, and its end counts no piece.
    channel.chainedStep = false;
    ShowStepStarted(station, ch, false);
    station.panel.AddMessageLine("开始升级编程器固件......");
    // Comes last because a failed write can end the step inside this call, and the state set above
    // must be there for it.
    SendFirmwareBlock(station, ch, 0);
}

void SendFirmwareBlock(Station& station, int ch, int block) {
    ProgrammerChannel& channel = station.channels[ch];
    std::uint8_t* frame = channel.frameBuffer.data();
    const std::uint16_t mask = RandomMaskWord(station);
    frame[0] = kCmdFirmwareBlock;
    // The block number counts in fours and keeps its low eight bits: block 3 sends 12, block 64
    // sends 0 again.
    frame[1] = static_cast<std::uint8_t>(block * 4);
    WriteU16(frame + 2, mask);
    frame[4] = RandomByteBelow255(station);
    frame[5] = RandomByteBelow255(station);
    // The offset wraps at the image size, so a block past the end reads from the start again.
    const std::size_t imageAt = static_cast<std::size_t>(block) * kGroupBytes % kFirmwareImageSize;
    const std::uint8_t* image = station.firmware.image.data() + imageAt;
    const auto low = static_cast<std::uint8_t>(mask);
    const auto high = static_cast<std::uint8_t>(mask >> 8);
    // Three bytes of each group are carried and the fourth is sent as zero. With mask 0x1234,
    // image bytes 01 02 03 become 35 10 37.
    for (std::size_t i = 0; i < kGroupBytes; i += 4) {
        frame[kDataAt + i] = image[i] ^ low;
        frame[kDataAt + i + 1] = image[i + 1] ^ high;
        frame[kDataAt + i + 2] = image[i + 2] ^ low;
        frame[kDataAt + i + 3] = 0;
    }
    FillRandomGroups(station, frame + kMaskAt, kGroupBytes);
    FillRandomGroups(station, frame + kFillerAt, 32);
    // A second mask over the first, using the random groups just written, so it must follow their
    // filling. A data byte 35 with mask byte 0F goes out as 3A; each fourth byte stays zero, as
    // both sides are zero there.
    for (std::size_t k = 0; k < kGroupBytes; ++k) frame[kDataAt + k] ^= frame[kMaskAt + k];
    const std::size_t length = SealCommandFrame(frame, kBlockPayload);
    SendFrame(station, ch, length);
}

void SendFirmwareFinish(Station& station, int ch) {
    std::uint8_t* frame = station.channels[ch].frameBuffer.data();
    const std::uint8_t header[] = {kCmdFirmwareFinish, 0x00, 0x52, 0x53, 0x00, 0x00};
    std::copy(std::begin(header), std::end(header), frame);
    frame[8] = 0;
    frame[9] = 0;
    SendFrame(station, ch, SealCommandFrame(frame, 2));
}

void FirmwareBlockReplied(Station& station, int ch, std::uint8_t) {
    ProgrammerChannel& channel = station.channels[ch];
    channel.bar.advance(1);
    ++channel.blockIndex;
    // With blockEnd 3, the first two replies send blocks 1 and 2 and the third leads to the finish
    // frame.
    if (channel.blockIndex < channel.blockEnd) {
        SendFirmwareBlock(station, ch, channel.blockIndex);
        return;
    }
    // Cleared before the finish frame, so the early return below also leaves the channel open to
    // another upgrade.
    channel.upgrading = false;
    SendFirmwareFinish(station, ch);
    if (!channel.busy) return;  // the write failed and ended the step already
    channel.answerAfterStepDue = true;
    station.panel.AddMessageLine("Firmware 1 Upgrade Completed!");
    EndChannelOperation(station, ch, false);
}

void UpgradeProgrammers(Station& station) {
    if (!station.state.firmwareFileValid) {
        station.prompts().info("Firmware文件没有找到，请确认！");
        return;
    }
    // Every box the search found takes the file, those refused for older firmware first
    // of all; the found ones need not be the first channels, so each channel is asked.
    const auto takesFile = [&station](int ch) {
        const ProgrammerChannel& channel = station.channels[ch];
        return !channel.upgrading &&
               (channel.identified || (channel.olderFirmware && channel.port && channel.port->isOpen()));
    };
    // Asked in a pass of its own, so the notice appears once and only if no channel qualifies; a
    // busy channel still counts as connected.
    bool any = false;
    for (int i = 0; i < kChannelCount; ++i) any = any || takesFile(i);
    if (!any) {
        station.prompts().info("No Device is Connected!");
        return;
    }
    for (int i = 0; i < kChannelCount; ++i) {
        if (!takesFile(i)) continue;
        // A channel in the middle of a step keeps it: its chip gets its own verdict.
        if (station.channels[i].busy) {
            AddChannelMessage(station, i, "正在操作，未升级固件!");
            continue;
        }
        // Bytes left from earlier traffic would otherwise stand in front of the first block's
        // reply.
        station.channels[i].rxCount = 0;
        StartFirmwareUpgrade(station, i);
    }
}

}  // namespace tavrel
