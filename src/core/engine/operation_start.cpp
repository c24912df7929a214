#include "engine/operation_start.h"

#include <vector>

#include "chips/family_profile.h"
#include "chips/serial_numbers.h"
#include "codec/protocol_codes.h"
#include "engine/channel_display.h"
#include "engine/command_sending.h"
#include "engine/firmware_upgrade.h"
#include "engine/operations.h"
#include "engine/port_discovery.h"
#include "engine/standalone_numbering.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr int kReadTimeout = 500;

bool ChipChosen(Station& station) {
    if (station.state.chipSelected) return true;
    station.prompts().info("请选择并确认芯片型号！");
    return false;
}

bool FileLoaded(Station& station) {
    if (station.state.fileLoaded) return true;
    station.prompts().info("请加载目标文件！");
    return false;
}

// Says why a command does not start; false, for the caller to return.
bool RefuseCommand(Station& station, const std::string& why) {
    station.panel.AddMessageLine("Not started: " + why + ".");
    station.prompts().error("Not started: " + why + ".");
    return false;
}

// Numbers the host or the boxes would write outside the flash, or alike into every chip,
// stop the command before any chip is erased or programmed.
bool SerialNumbersUsable(Station& station) {
    if (station.settings.snEnabled == 0) return true;
    const std::string why =
        SerialNumberSettingsProblem(station.chip, station.settings.snAddress, station.settings.snIncrement);
    return why.empty() || RefuseCommand(station, why);
}

bool Ready(const ProgrammerChannel& channel) { return channel.identified && !channel.busy; }

// Boxes downloaded together for stand-alone work number their chips by themselves: each
// gets a range of its own, box i (in channel order) from start + i·R·increment, R numbers
// at most. The ranges are spent as the download starts (the line's file moves past them).
bool GiveStandaloneRanges(Station& station, std::int64_t length) {
    std::vector<int> boxes;
    for (int ch = 0; ch < station.state.channelCount && ch < kChannelCount; ++ch) {
        if (!Ready(station.channels[ch])) continue;
        station.channels[ch].standaloneRangeLength = 0;
        LoseRangeNumbering(station.channels[ch]);  // the box is about to take a new configuration
        boxes.push_back(ch);
    }
    const ProgrammingSettings& s = station.settings;
    if (s.snEnabled == 0 || boxes.empty()) return true;
    if (length < 0 || static_cast<std::uint64_t>(length) > kLastSerialNumber)
        return RefuseCommand(station, "the numbers per box (SNRangeEdit) must lie between 0 and 4294967295");
    SerialNumberSource* source = station.serialNumbers;
    // A lone box without a range numbers from the host's number too: once the last was given, none is left.
    if (source && source->usedUp())
        return RefuseCommand(station, "the serial numbers are used up: 0xFFFFFFFF was the last one");
    if (length == 0) {
        if (boxes.size() == 1) return true;
        return RefuseCommand(station, Printf("%zu boxes downloaded together would number their chips from the same "
                                              "start; give each box its own numbers (numbers per box, SNRangeEdit)",
                                              boxes.size()));
    }
    if (!source) return RefuseCommand(station, "no serial numbers are kept for this station");
    if (const std::string why = source->catchUp(); !why.empty()) return RefuseCommand(station, why);
    const auto range = static_cast<std::uint32_t>(length);
    const std::uint32_t first = s.snValue;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (!StandaloneRangeStart(first, s.snIncrement, range, static_cast<int>(i)))
            return RefuseCommand(station, Printf("box %zu of %zu would number chips past 0xFFFFFFFF with %u numbers per "
                                                  "box from 0x%08X", i + 1, boxes.size(), range, first));
    const std::uint64_t next = first + std::uint64_t{s.snIncrement} * range * boxes.size();
    if (const std::string why = source->spendThrough(first, next); !why.empty()) return RefuseCommand(station, why);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        ProgrammerChannel& channel = station.channels[boxes[i]];
        channel.standaloneRangeStart = *StandaloneRangeStart(first, s.snIncrement, range, static_cast<int>(i));
        channel.standaloneRangeLength = range;
        channel.standaloneRangeIncrement = s.snIncrement;
        station.panel.AddMessageLine(Printf("Channel %d: stand-alone serial numbers from 0x%08X, %u at most.",
                                            boxes[i] + 1, channel.standaloneRangeStart, range));
    }
    return true;
}

// The per-channel preparation (receive buffer emptied, chain cleared) is for a step about
// to start: a busy channel keeps its own, or a reply half received or the rest of its
// automatic sequence would be lost to a command meant for the other channels.
template <class Prepare, class Start>
void OnReadyChannels(Station& station, Operation operation, Prepare prepare, Start start) {
    for (int ch = 0; ch < station.state.channelCount; ++ch) {
        ProgrammerChannel& channel = station.channels[ch];
        if (channel.busy) continue;
        prepare(channel);
        if (Ready(channel)) {
            channel.operation = operation;  // before the step: it may end inside its start
            start(ch);
        } else {
            ShowNotTakingPart(station, ch);  // what it showed belongs to an earlier command
        }
    }
}

// SC parts never write their data area as part of these steps.
void WithoutScNvm(Station& station) {
    if (OptionStepCarriesNvm(station.chip)) station.settings.nvmWrite = 0;
}

// A whole read of channel 1 becomes the image when it ends: a step that programs or
// verifies the image must not run across that moment, or its chip would hold part of one
// image and its row name the other.
bool ImageSettled(Station& station) {
    const ProgrammerChannel& reader = station.channels[0];
    if (!reader.busy || reader.state != kStateReadMain) return true;
    station.panel.AddMessageLine("Not started: channel 1 is reading its chip into the image. Start again when the read "
                                 "has ended.");
    return false;
}

// Programs or verifies the image: a chip and a file, and an image no read is replacing.
bool ImageReady(Station& station) { return ChipChosen(station) && FileLoaded(station) && ImageSettled(station); }

// The first other channel at work, or -1.
int OtherChannelWorking(const Station& station) {
    for (int ch = 1; ch < kChannelCount; ++ch)
        if (station.channels[ch].busy) return ch;
    return -1;
}

void ResetReceive(ProgrammerChannel& channel) { channel.rxCount = 0; }
void ResetSingleStep(ProgrammerChannel& channel) {
    channel.rxCount = 0;
    channel.chainedStep = false;
}

// Channel 1's own reads leave a running step alone: taking the channel over would end it
// with no verdict.
bool FirstChannelFree(Station& station) { return !station.channels[0].busy; }

void ReadFlash(Station& station) {
    if (!FirstChannelFree(station)) return;
    // The read replaces the image the other channels program and verify from.
    if (const int working = OtherChannelWorking(station); working >= 0) {
        station.panel.AddMessageLine(Printf("Read Chip Memory not started: channel %d is still working with the image "
                                            "the read would replace.", working + 1));
        return;
    }
    station.channels[0].operation = Operation::ReadFlash;
    StartReadMain(station, 0);
    ShowOnlyFirstChannelTakesPart(station);
}

void ReadNvm(Station& station) {
    if (!FirstChannelFree(station)) return;
    ProgrammerChannel& channel = station.channels[0];
    channel.operation = Operation::ReadNvm;
    channel.rxCount = 0;
    channel.state = kStateReadOption;
    channel.timedGauge = true;
    channel.chainedStep = false;
    station.panel.AddMessageLine("读NVM Data ......");
    station.panel.AddEmptyLine();
    BeginChannelOperation(station, 0, kReadTimeout, 4);
    ShowOnlyFirstChannelTakesPart(station);
    if (OptionStepCarriesNvm(station.chip)) SendBlockCommand(station, 0, kCmdReadNvmBlock, channel.blockIndex);
    else SendChipOperation(station, 0, kOpReadOption);
}

void ReadId(Station& station) {
    if (!FirstChannelFree(station)) return;
    ProgrammerChannel& channel = station.channels[0];
    channel.operation = Operation::ReadId;
    channel.state = kStateReadChipId;
    station.panel.AddMessageLine("读取芯片......");
    BeginChannelOperation(station, 0, kReadTimeout, station.chip.FlashKB);
    ShowOnlyFirstChannelTakesPart(station);
    SendChipOperation(station, 0, kOpReadChipId);
}

// At station.readAddress, as the read-address dialog or the command line set it.
void ReadAddress(Station& station) {
    if (!FirstChannelFree(station)) return;
    ProgrammerChannel& channel = station.channels[0];
    channel.operation = Operation::ReadAddress;
    channel.state = kStateReadMemory;
    BeginChannelOperation(station, 0, kReadTimeout, station.chip.FlashKB);
    channel.bar.setProgress(250);
    ShowOnlyFirstChannelTakesPart(station);
    SendReadMemory(station, 0);
}

// Every box is told to program chips by itself; the host's running steps are given up.
void SwitchToStandalone(Station& station) {
    station.panel.AddMessageLine("Start Off-Line Programming......");
    station.ports.clear();
    station.reports().portListChanged(station.ports, {});
    for (int ch = 0; ch < station.state.channelCount; ++ch) {
        ProgrammerChannel& channel = station.channels[ch];
        AbandonRunningStep(station, ch, "操作被中止：脱机烧写！");
        channel.rxCount = 0;
        channel.identified = false;
        channel.bar.setProgress(0);
        channel.bar.showIdle();  // what it showed was the host's; the boxes report their own now
        if (channel.port && channel.port->isOpen()) channel.port->close();
    }
    ListProgrammerPorts(station);
    const std::vector<std::string> ports = station.ports;
    for (std::size_t i = 0; i < ports.size() && i < station.state.channelCount; ++i) {
        const int ch = static_cast<int>(i);
        ProgrammerChannel& channel = station.channels[ch];
        channel.replyCountdown = 300;
        channel.portName = ports[i];
        if (channel.port) channel.port->open(ports[i]);
        station.clock().pause(30);
        // Only the programmer on the first entry is switched to stand-alone work.
        if (ch == 0 && channel.port && channel.port->isOpen()) SendRestart(station, 0);
    }
}

// The boxes an upgrade starts carry it; one whose step ended inside the start has had its
// end already, and the idle rest carry nothing.
void Upgrade(Station& station) {
    std::array<bool, kChannelCount> idle{};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ProgrammerChannel& channel = station.channels[ch];
        idle[ch] = !channel.busy;
        if (idle[ch]) channel.operation = Operation::Upgrade;
    }
    UpgradeProgrammers(station);
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (idle[ch] && !station.channels[ch].busy) station.channels[ch].operation = Operation::None;
}

}  // namespace

bool OperationTakesSettings(Operation operation) {
    switch (operation) {
    case Operation::Download:
    case Operation::Auto:
    case Operation::BlankCheck:
    case Operation::Erase:
    case Operation::Program:
    case Operation::Verify:
    case Operation::OptionWrite:
    case Operation::ReadFlash:
    case Operation::ReadNvm:
        return true;
    default:
        return false;
    }
}

bool OperationCanStart(Station& station, Operation operation) {
    switch (operation) {
    case Operation::Download:
    case Operation::Auto:
        station.panel.AddEmptyLine();
        return ImageReady(station);
    case Operation::Program:
    case Operation::Verify: return ImageReady(station);
    case Operation::BlankCheck:
    case Operation::Erase:
    case Operation::OptionWrite:
    case Operation::ReadFlash:
    case Operation::ReadNvm:
    case Operation::ReadId: return ChipChosen(station);
    case Operation::ReadAddress:
    case Operation::Offline:
    case Operation::Upgrade: return true;
    case Operation::None:
    case Operation::Standalone: return false;
    }
    return false;
}

void StartOperation(Station& station, Operation operation, const ProgrammingSettings& settings,
                    const OperationOptions& options) {
    if (OperationTakesSettings(operation)) station.settings = settings;
    switch (operation) {
    case Operation::Download:
        if (!SerialNumbersUsable(station) || !GiveStandaloneRanges(station, options.numbersPerBox)) return;
        OnReadyChannels(station, operation, [](ProgrammerChannel&) {}, [&](int ch) { StartDownload(station, ch); });
        return;
    case Operation::Auto:
        WithoutScNvm(station);
        if (!SerialNumbersUsable(station)) return;
        OnReadyChannels(station, operation, ResetReceive, [&](int ch) { StartAutoSequence(station, ch); });
        return;
    case Operation::BlankCheck:
        OnReadyChannels(station, operation, ResetSingleStep, [&](int ch) { StartBlankCheck(station, ch); });
        return;
    case Operation::Erase:
        OnReadyChannels(station, operation, ResetSingleStep,
                        [&](int ch) { StartErase(station, ch, "执行芯片擦除......"); });
        return;
    case Operation::Program:
        WithoutScNvm(station);
        if (!SerialNumbersUsable(station)) return;
        OnReadyChannels(station, operation, ResetSingleStep, [&](int ch) { StartProgram(station, ch, "开始编程......"); });
        return;
    case Operation::Verify:
        WithoutScNvm(station);
        OnReadyChannels(
            station, operation,
            [](ProgrammerChannel& channel) {
                ResetSingleStep(channel);
                channel.timedGauge = true;
            },
            [&](int ch) { StartVerify(station, ch); });
        return;
    case Operation::OptionWrite:
        OnReadyChannels(station, operation, ResetSingleStep, [&](int ch) { StartOptionWrite(station, ch); });
        return;
    case Operation::ReadFlash: return ReadFlash(station);
    case Operation::ReadNvm: return ReadNvm(station);
    case Operation::ReadId: return ReadId(station);
    case Operation::ReadAddress: return ReadAddress(station);
    case Operation::Offline: return SwitchToStandalone(station);
    case Operation::Upgrade: return Upgrade(station);
    case Operation::None:
    case Operation::Standalone: return;
    }
}

}  // namespace tavrel
