/*
 * Translates engine events into what a channel's bar shows, and sums up the shift's counts. A host
 * step finds its band by channel state, a programmer working by itself by step code, and the bar
 * then maps progress into that band. The command kind stored at a command's first step decides
 * whether its later steps use the chain's bands or the whole range. While a channel is busy its
 * bar belongs to the host's own step, so self-reported steps and reasons for not taking part are
 * dropped.
 */
#include "engine/channel_display.h"

#include <cstdint>

#include "engine/firmware_upgrade.h"
#include "engine/operations.h"
#include "engine/station.h"
#include "engine/status_report.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// The part of the command's percent each step fills. The automatic sequence and the
// download are chains; a step left out (no erase, no data area) only makes the bar jump on.
struct StepBand {
    // A channel state in kStepBands, but a programmer's step code in kProgressBands; the two must
    // not be looked up in each other's table.
    std::uint8_t state;
    // Null in kProgressBands, where the words come from the programmer's message instead.
    const char* name;
    int from, to;
};

// Blank check to Option bytes cover 0 to 100 without a gap, and so do the three download steps.
// Moving one edge means moving its neighbour's too.
constexpr StepBand kStepBands[] = {
    {kStateConfigDownload, "Download", 0, 5},
    {kStateMainDownload, "Download", 5, 90},
    {kStateNvmDownload, "Download NVM", 90, 100},
    {kStateBlankCheck, "Blank check", 0, 5},
    {kStateErase, "Erase", 5, 20},
    {kStateProgram, "Program", 20, 60},
    {kStateNvmWrite, "Write NVM", 60, 65},
    {kStateVerify, "Verify", 65, 95},
    {kStateNvmVerify, "Verify NVM", 95, 98},
    {kStateOptionWrite, "Option bytes", 98, 100},
    {kStateReadMain, "Read flash", 0, 100},
    {kStateReadOption, "Read NVM", 0, 100},
    {kStateReadChipId, "Read ID", 0, 100},
    {kStateReadMemory, "Read", 0, 100},
    {kStateFirmwareUpgrade, "Firmware upgrade", 0, 100},
};

// The steps of a programmer working by itself, by progress step code.
constexpr StepBand kProgressBands[] = {
    {0x10, nullptr, 0, 5},    {0x20, nullptr, 5, 10},  {0x30, nullptr, 10, 20}, {0x40, nullptr, 20, 60},
    {0x50, nullptr, 60, 65},  {0x70, nullptr, 65, 95}, {0x80, nullptr, 95, 98}, {0xA0, nullptr, 98, 100},
};
constexpr std::uint8_t kFirstProgressStep = 0x10;

// Null for a code the table lacks; both callers handle that.
const StepBand* FindBand(const StepBand* table, std::size_t count, std::uint8_t code) {
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].state == code) return &table[i];
    return nullptr;
}

// Other kinds ignore the table's band: a program step run alone fills 0 to 100, not 20 to 60.
bool Chained(CommandKind kind) { return kind == CommandKind::Auto || kind == CommandKind::Download; }

// Valid at a command's first step only: a download is known by its configuration step, and a later
// step's state would be taken for another kind. The channel's state and chainedStep must be set
// before.
CommandKind KindOfCommandStarting(const ProgrammerChannel& channel) {
    if (channel.state == kStateConfigDownload) return CommandKind::Download;
    if (channel.state == kStateFirmwareUpgrade) return CommandKind::FirmwareUpgrade;
    return channel.chainedStep ? CommandKind::Auto : CommandKind::Single;
}

// The step reports its messages ending in dots; the bar has room for the words only.
std::string StepWords(const std::string& message) {
    // "Erasing ..." becomes "Erasing"; a message of nothing but dots and spaces stays whole, so
    // the bar is not left without words.
    const std::size_t end = message.find_last_not_of(". ");
    return end == std::string::npos ? message : message.substr(0, end + 1);
}

}  // namespace

void ShowStepStarted(Station& station, int ch, bool continuing) {
    ProgrammerChannel& channel = station.channels[ch];
    ChannelBar& gauge = channel.bar;
    if (!continuing) {
        // Kept for the steps that continue this command, and read again when the outcome decides
        // whether the chip is a piece of the shift.
        channel.command = KindOfCommandStarting(channel);
        gauge.beginCommand();
    }
    const StepBand* band = FindBand(kStepBands, std::size(kStepBands), channel.state);
    const std::string name = band ? band->name : "Running";
    // A single command's further step (program then data area) goes on from where it is.
    if (band && Chained(channel.command)) gauge.showStep(name, band->from, band->to);
    else gauge.showStep(name, continuing ? gauge.percent() : 0, 100);
}

void ShowOutcome(Station& station, const ChipOutcome& outcome) {
    ChannelBar& gauge = station.channels[outcome.channel].bar;
    // A missing verdict is sorted out before the failures, so a chip given up never reads FAIL. A
    // box's own failed chip is explained by its status, a host step by its last message.
    if (Passed(outcome)) gauge.showPassed();
    else if (NoVerdict(outcome)) gauge.showAbandoned(outcome.text);
    else if (outcome.standalone() && outcome.status) gauge.showFailed(StatusMessage(*outcome.status));
    else gauge.showFailed(outcome.text);
}

void ShowNotTakingPart(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    if (channel.busy) return;  // its own step is shown as it runs
    const bool connected = channel.port && channel.port->isOpen();
    // The first reason that holds wins: a closed port hides all the others, and a programmer known
    // not to answer is named as such even while a probe counts down.
    const char* why = !connected                    ? "not connected"
                      : channel.notAnswering        ? "programmer not answering"
                      : channel.probeCountdown > 0 ? "asking whether the programmer answers"
                                                    : "no programmer identified";
    channel.bar.showAbsent(why);
}

void ShowOnlyFirstChannelTakesPart(Station& station) {
    // Starts at 1 because channel 0 is the one running the command. A channel without an
    // identified programmer keeps its own reason.
    for (int ch = 1; ch < station.state.channelCount; ++ch) {
        ProgrammerChannel& channel = station.channels[ch];
        if (channel.busy) continue;
        if (channel.identified) channel.bar.showAbsent("channel 1 only");
        else ShowNotTakingPart(station, ch);
    }
}

void ShowProgressStep(Station& station, int ch, std::uint8_t step, const std::string& message) {
    ProgrammerChannel& channel = station.channels[ch];
    if (channel.busy) return;  // the host's own step holds the bar
    const StepBand* band = FindBand(kProgressBands, std::size(kProgressBands), step);
    // An unknown step code leaves the bar as it was.
    if (!band) return;
    ChannelBar& gauge = channel.bar;
    // Reports may first be heard in mid-run. Without this restart, a bar left at 100 by the last
    // PASS would stay there, as the percent never falls by itself.
    if (step == kFirstProgressStep || gauge.state() != GaugeState::Running) gauge.beginCommand();
    gauge.showStep(StepWords(message), band->from, band->to);
}

ShiftCounts CountShift(const Station& station) {
    ShiftCounts counts;
    counts.passed = station.totals.hostPassed;
    counts.failed = station.totals.hostFailed;
    counts.abandoned = station.totals.hostAbandoned;
    const std::uint64_t all = std::uint64_t{counts.passed} + counts.failed;
    // Widened to 64 bits so the product cannot overflow. The division cuts off: 2 of 3 gives 666,
    // shown as "66.6%", and 9999 of 10000 gives "99.9%", so a shift with a failure never shows
    // 100.
    if (all != 0) counts.yieldPermille = static_cast<int>(std::uint64_t{counts.passed} * 1000 / all);
    counts.yield = counts.yieldPermille < 0
                       ? std::string("—")
                       : Printf("%d.%d%%", counts.yieldPermille / 10, counts.yieldPermille % 10);
    counts.ok = station.totals.okTotal;
    counts.ng = station.totals.ngTotal;
    return counts;
}

}  // namespace tavrel
