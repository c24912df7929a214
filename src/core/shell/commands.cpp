#include "shell/commands.h"

#include "chips/family_profile.h"
#include "chips/serial_numbers.h"
#include "codec/command_frames.h"
#include "engine/command_sending.h"
#include "engine/firmware_upgrade.h"
#include "engine/port_discovery.h"
#include "codec/protocol_codes.h"
#include "engine/channel_display.h"
#include "engine/operations.h"
#include "shell/app.h"
#include "shell/serial_number_dialog.h"
#include "shell/settings_panel.h"
#include "shell/small_dialogs.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr int kReadTimeout = 500;

void ShowChipSetting(App& app) { app.main.ViewPageCtrl.setActivePage(app.main.ChipSett); }

// Keyboard focus off any edit field, so a typed Space does not land in a number.
void FocusButtonBar(App& app) { app.main.focus(app.main.PanelBtns); }

bool ChipChosen(App& app) {
    if (app.state.chipSelected) return true;
    app.prompts().info("请选择并确认芯片型号！");
    return false;
}

bool FileLoaded(App& app) {
    if (app.state.fileLoaded) return true;
    app.prompts().info("请加载目标文件！");
    return false;
}

// Says why a command does not start; false, for the caller to return.
bool RefuseCommand(App& app, const std::string& why) {
    app.panel.AddMessageLine("Not started: " + why + ".");
    app.prompts().error("Not started: " + why + ".");
    return false;
}

// Numbers the host or the boxes would write outside the flash, or alike into every chip,
// stop the command before any chip is erased or programmed.
bool SerialNumbersUsable(App& app) {
    if (app.settings.snEnabled == 0) return true;
    const std::string why = SerialNumberSettingsProblem(app.chip, app.settings.snAddress, app.settings.snIncrement);
    return why.empty() || RefuseCommand(app, why);
}

bool Ready(const ProgrammerChannel& channel) { return channel.identified && !channel.busy; }

// Boxes downloaded together for stand-alone work number their chips by themselves: each
// gets a range of its own, box i (in channel order) from start + i·R·increment, R numbers
// at most. The ranges are spent as the download starts (the line's file moves past them).
bool GiveStandaloneRanges(App& app) {
    std::vector<int> boxes;
    for (int ch = 0; ch < app.state.channelCount && ch < kChannelCount; ++ch) {
        if (!Ready(app.channels[ch])) continue;
        app.channels[ch].standaloneRangeLength = 0;
        boxes.push_back(ch);
    }
    const ProgrammingSettings& s = app.settings;
    if (s.snEnabled == 0 || boxes.empty()) return true;
    const std::int64_t length = StrToInt64(app.main.SNRangeEdit.text());
    if (length < 0 || static_cast<std::uint64_t>(length) > kLastSerialNumber)
        return RefuseCommand(app, "the numbers per box (SNRangeEdit) must lie between 0 and 4294967295");
    if (length == 0) {
        if (boxes.size() == 1) return true;
        return RefuseCommand(app, Printf("%zu boxes downloaded together would number their chips from the same "
                                          "start; give each box its own numbers (numbers per box, SNRangeEdit)",
                                          boxes.size()));
    }
    if (app.hostSerialNumbers().usedUp())
        return RefuseCommand(app, "the serial numbers are used up: 0xFFFFFFFF was the last one");
    const auto range = static_cast<std::uint32_t>(length);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (!StandaloneRangeStart(s.snValue, s.snIncrement, range, static_cast<int>(i)))
            return RefuseCommand(app, Printf("box %zu of %zu would number chips past 0xFFFFFFFF with %u numbers per box "
                                              "from 0x%08X", i + 1, boxes.size(), range, s.snValue));
    const std::uint64_t next = s.snValue + std::uint64_t{s.snIncrement} * range * boxes.size();
    if (app.onSerialNumberSpending)
        if (const std::string why = app.onSerialNumberSpending(s.snValue, next); !why.empty())
            return RefuseCommand(app, why);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        ProgrammerChannel& channel = app.channels[boxes[i]];
        channel.standaloneRangeStart = *StandaloneRangeStart(s.snValue, s.snIncrement, range, static_cast<int>(i));
        channel.standaloneRangeLength = range;
        app.panel.AddMessageLine(Printf("Channel %d: stand-alone serial numbers from 0x%08X, %u at most.", boxes[i] + 1,
                                        channel.standaloneRangeStart, range));
    }
    if (next > kLastSerialNumber) {
        app.hostSerialNumbers().MarkUsedUp();
        return true;
    }
    app.settings.snValue = static_cast<std::uint32_t>(next);
    app.main.SNEdit1.setText(SerialText(app, app.settings.snValue));
    return true;
}

// The per-channel preparation (receive buffer emptied, chain cleared) is for a step about
// to start: a busy channel keeps its own, or a reply half received or the rest of its
// automatic sequence would be lost to a command meant for the other channels.
template <class Prepare, class Start>
void OnReadyChannels(App& app, Prepare prepare, Start start) {
    for (int ch = 0; ch < app.state.channelCount; ++ch) {
        if (app.channels[ch].busy) continue;
        prepare(app.channels[ch]);
        if (Ready(app.channels[ch])) start(ch);
        else ShowNotTakingPart(app, ch);  // what it showed belongs to an earlier command
    }
}

// Gathering stops the command when a typed number is not one (the box is shown by the
// command runner); SC parts never write their data area as part of these steps.
void GatherWithoutScNvm(App& app) {
    GatherProgrammingSettings(app);
    if (OptionStepCarriesNvm(app.chip)) app.settings.nvmWrite = 0;
}

// A whole read of channel 1 becomes the image when it ends: a step that programs or
// verifies the image must not run across that moment, or its chip would hold part of one
// image and its row name the other.
bool ImageSettled(App& app) {
    const ProgrammerChannel& reader = app.channels[0];
    if (!reader.busy || reader.state != kStateReadMain) return true;
    app.panel.AddMessageLine("Not started: channel 1 is reading its chip into the image. Start again when the read "
                             "has ended.");
    return false;
}

// The first other channel at work, or -1.
int OtherChannelWorking(const App& app) {
    for (int ch = 1; ch < kChannelCount; ++ch)
        if (app.channels[ch].busy) return ch;
    return -1;
}

void ResetReceive(ProgrammerChannel& channel) { channel.rxCount = 0; }
void ResetSingleStep(ProgrammerChannel& channel) {
    channel.rxCount = 0;
    channel.chainedStep = false;
}

}  // namespace

void SpdBtnDownLoadClick(App& app) {
    app.panel.AddEmptyLine();
    ShowChipSetting(app);
    FocusButtonBar(app);
    if (!ChipChosen(app) || !FileLoaded(app)) return;
    if (!ImageSettled(app)) return;
    GatherProgrammingSettings(app);
    if (!SerialNumbersUsable(app) || !GiveStandaloneRanges(app)) return;
    OnReadyChannels(app, [](ProgrammerChannel&) {}, [&app](int ch) { StartDownload(app, ch); });
}

void AutoSpdBtnClick(App& app) {
    app.panel.AddEmptyLine();
    ShowChipSetting(app);
    FocusButtonBar(app);
    if (!ChipChosen(app) || !FileLoaded(app)) return;
    if (!ImageSettled(app)) return;
    GatherWithoutScNvm(app);
    if (!SerialNumbersUsable(app)) return;
    OnReadyChannels(app, ResetReceive, [&app](int ch) { StartAutoSequence(app, ch); });
}

void SpdBtnBlankChkClick(App& app) {
    ShowChipSetting(app);
    if (!ChipChosen(app)) return;
    GatherProgrammingSettings(app);
    OnReadyChannels(app, ResetSingleStep, [&app](int ch) { StartBlankCheck(app, ch); });
}

void SpdBtnEraseClick(App& app) {
    ShowChipSetting(app);
    if (!ChipChosen(app)) return;
    GatherProgrammingSettings(app);
    OnReadyChannels(app, ResetSingleStep, [&app](int ch) { StartErase(app, ch, "执行芯片擦除......"); });
}

void SpdBtnProgClick(App& app) {
    ShowChipSetting(app);
    if (!ChipChosen(app) || !FileLoaded(app)) return;
    if (!ImageSettled(app)) return;
    GatherWithoutScNvm(app);
    if (!SerialNumbersUsable(app)) return;
    OnReadyChannels(app, ResetSingleStep, [&app](int ch) { StartProgram(app, ch, "开始编程......"); });
}

void SpdBtnVerifyClick(App& app) {
    ShowChipSetting(app);
    FocusButtonBar(app);
    if (!ChipChosen(app) || !FileLoaded(app)) return;
    if (!ImageSettled(app)) return;
    GatherWithoutScNvm(app);
    OnReadyChannels(
        app,
        [](ProgrammerChannel& channel) {
            ResetSingleStep(channel);
            channel.timedGauge = true;
        },
        [&app](int ch) { StartVerify(app, ch); });
}

void SpdBtnWrtOPBClick(App& app) {
    ShowChipSetting(app);
    if (!ChipChosen(app)) return;
    GatherProgrammingSettings(app);
    OnReadyChannels(app, ResetSingleStep, [&app](int ch) { StartOptionWrite(app, ch); });
}

void ReadChipMemory1Click(App& app) {
    ShowChipSetting(app);
    GatherProgrammingSettings(app);
    if (!ChipChosen(app)) return;
    if (app.channels[0].busy) return;
    // The read replaces the image the other channels program and verify from.
    if (const int working = OtherChannelWorking(app); working >= 0) {
        app.panel.AddMessageLine(Printf("Read Chip Memory not started: channel %d is still working with the image the "
                                        "read would replace.", working + 1));
        return;
    }
    StartReadMain(app, 0);
    ShowOnlyFirstChannelTakesPart(app);
}

void ReadOptionByte1Click(App& app) {
    ShowChipSetting(app);
    if (!ChipChosen(app)) return;
    GatherProgrammingSettings(app);
    ProgrammerChannel& channel = app.channels[0];
    if (channel.busy) return;
    channel.rxCount = 0;
    channel.state = kStateReadOption;
    channel.timedGauge = true;
    channel.chainedStep = false;
    app.panel.AddMessageLine("读NVM Data ......");
    app.panel.AddEmptyLine();
    BeginChannelOperation(app, 0, kReadTimeout, 4);
    ShowOnlyFirstChannelTakesPart(app);
    if (OptionStepCarriesNvm(app.chip)) SendBlockCommand(app, 0, kCmdReadNvmBlock, channel.blockIndex);
    else SendChipOperation(app, 0, kOpReadOption);
}

void ReadMG32xxChipID1Click(App& app) {
    ShowChipSetting(app);
    if (!ChipChosen(app)) return;
    if (app.channels[0].busy) return;
    app.channels[0].state = kStateReadChipId;
    app.panel.AddMessageLine("读取芯片......");
    BeginChannelOperation(app, 0, kReadTimeout, app.chip.FlashKB);
    ShowOnlyFirstChannelTakesPart(app);
    SendChipOperation(app, 0, kOpReadChipId);
}

// Channel 0's own reads, like "Read Chip Memory", leave a running step alone: taking the
// channel over would end it with no verdict.
void ReadAddress1Click(App& app) {
    if (app.channels[0].busy) return;
    RunReadAddressDialog(app);
    if (app.channels[0].busy) return;
    app.channels[0].state = kStateReadMemory;
    BeginChannelOperation(app, 0, kReadTimeout, app.chip.FlashKB);
    app.channels[0].bar.setProgress(250);
    ShowOnlyFirstChannelTakesPart(app);
    SendReadMemory(app, 0);
}

void StartOfflineProgrm1Click(App& app) {
    app.panel.AddMessageLine("Start Off-Line Programming......");
    app.main.ComboBoxCOM.clear();
    for (int ch = 0; ch < app.state.channelCount; ++ch) {
        ProgrammerChannel& channel = app.channels[ch];
        AbandonRunningStep(app, ch, "操作被中止：脱机烧写！");
        channel.rxCount = 0;
        channel.identified = false;
        channel.bar.setProgress(0);
        channel.bar.showIdle();  // what it showed was the host's; the boxes report their own now
        if (channel.port && channel.port->isOpen()) channel.port->close();
    }
    ListProgrammerPorts(app);
    const std::vector<std::string> ports = app.main.ComboBoxCOM.items();
    for (std::size_t i = 0; i < ports.size() && i < app.state.channelCount; ++i) {
        const int ch = static_cast<int>(i);
        ProgrammerChannel& channel = app.channels[ch];
        channel.replyCountdown = 300;
        channel.portName = ports[i];
        if (channel.port) channel.port->open(ports[i]);
        app.clock().pause(30);
        // Only the programmer on the first entry is switched to stand-alone work.
        if (ch == 0 && channel.port && channel.port->isOpen()) SendRestart(app, 0);
    }
}

void FormKeyPress(App& app, char key, KeyFocus focus) {
    if (focus != KeyFocus::Other) return;
    // The same command as F5, records and serial state included.
    if (key == ' ' || key == '\r') app.Command(AutoSpdBtnClick)();
}

void DoFirmwareUpgrade1Click(App& app) { UpgradeProgrammers(app); }

void BitBtnFindDevClick(App& app) { SearchProgrammers(app); }

}  // namespace tavrel
