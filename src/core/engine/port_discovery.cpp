/*
 * Turns a list of serial ports into channels with identified programmers, and takes those channels
 * out of use when the link fails. A search resets the channels, binds sorted ports to them by
 * position and sends a handshake; the answers come back later through the receive path, which
 * picks the handler from the channel's flags. While identified is false, a frame goes to the
 * identity handler, or to the probe handler if probeCountdown is running. A timed-out step can
 * start such a probe, which ends in an answer or in notAnswering. Hang-ups and line errors end a
 * running step through the shared step-ending code, so its chip still gets an outcome.
 */
#include "engine/port_discovery.h"

#include <algorithm>
#include <cstring>

#include "engine/firmware_upgrade.h"
#include "codec/frame_codec.h"
#include "codec/programmer_identity.h"
#include "engine/adapter_info.h"
#include "codec/protocol_codes.h"
#include "engine/status_report.h"
#include "engine/standalone_numbering.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// Serves two waits, the search's replyCountdown and the probe's probeCountdown. Arriving data
// raises the first to at least 1000 but leaves the second alone, so noise cannot prolong a probe.
constexpr std::uint16_t kSearchCountdown = 500;

// The running step is abandoned first, while busy is still set, because AbandonRunningStep does
// nothing on an idle channel. Ending a step also paints the bar red and, for a firmware upgrade,
// sets awaitingSearch, so the resets must follow it.
void ResetChannelForSearch(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    AbandonRunningStep(station, ch, "操作被中止：重新查找设备！");
    channel.rxCount = 0;
    LoseRangeNumbering(channel);
    channel.identified = false;
    channel.probeCountdown = 0;
    channel.notAnswering = false;
    channel.awaitingSearch = false;
    channel.olderFirmware = false;
    channel.busy = false;
    channel.bar.setEnabled(false);
    channel.bar.setProgress(0);
    channel.bar.setColor(GaugeColor::Blue);
    channel.bar.showIdle();
    if (channel.port && channel.port->isOpen()) channel.port->close();
}

// The length is tested first, so a short frame is refused before its header is read. A frame with
// a zero payload length carries no identity and counts as unsigned.
bool HasSignature(const std::uint8_t* frame, std::size_t length) {
    return length >= ReplyFrame::kMinLength && std::memcmp(frame, ReplyFrame::kSignature, 3) == 0 &&
           ReadU16(frame + ReplyFrame::kPayloadLength) != 0;
}

// Compares only the leading characters, so whatever follows the model name, such as a version,
// does not matter. An identity shorter than the model name does not match.
bool IdentifiesSupportedModel(const std::string& identity) {
    const std::string_view supported(kSupportedModel);
    return identity.compare(0, supported.size(), supported) == 0;
}

// A box of the right model refused for its firmware alone: say so, and what mends it.
void ExplainOldFirmware(Station& station, int ch, const std::string& identity) {
    std::string version = VersionToken(identity);
    if (version.empty()) version = "(none given)";
    AddChannelNote(station, ch,
                   "Programmer firmware " + version + " is older than " + kFirmwareFileName + " " +
                       station.firmware.version + ": run Command > Do Firmware Upgrade, then search again.");
}

}  // namespace

// Sorting is by character, so a name ending in USB10 comes before one ending in USB2. This order
// decides which channel each port gets in a search.
void ListProgrammerPorts(Station& station) {
    std::vector<std::string> ports = station.platform.portLister.listPorts();
    std::sort(ports.begin(), ports.end());
    const std::string shown = ports.empty() ? std::string("无可用的串口") : ports.back();
    station.ports = std::move(ports);
    station.reports().portListChanged(station.ports, shown);
}

void SearchProgrammers(Station& station) {
    station.ports.clear();
    station.reports().portListChanged(station.ports, {});
    for (int ch = 0; ch < station.state.channelCount; ++ch) ResetChannelForSearch(station, ch);
    station.reports().searchStarted();
    ListProgrammerPorts(station);
    station.state.programmersFound = 0;
    // A copy, because HandleHangup erases from station.ports and would shift the entries this loop
    // indexes.
    const std::vector<std::string> ports = station.ports;
    // Ports beyond the channel count are not opened: with three ports and two channels, the third
    // is only listed.
    for (std::size_t i = 0; i < ports.size() && i < station.state.channelCount; ++i) {
        const int ch = static_cast<int>(i);
        ProgrammerChannel& channel = station.channels[ch];
        station.panel.AddMessageLine(Printf("查找设备%d............", ch + 1));
        channel.identified = false;
        channel.replyCountdown = kSearchCountdown;
        channel.portName = ports[i];
        channel.searchNote.clear();
        if (!channel.port || !channel.port->open(ports[i])) {
            // An unusable port is left out with a line saying why; the others are still
            // searched, each on the channel of its place in the list.
            const std::string reason = channel.port ? channel.port->lastError() : std::string("no port");
            channel.searchNote = "cannot be opened: " + reason;
            station.panel.AddMessageLine("Error opening serial port " + ports[i] + ": " + reason);
            continue;
        }
        station.clock().pause(10);
        channel.port->write(HandshakeFrame::kBytes, sizeof HandshakeFrame::kBytes);
    }
}

void HandleIdentityReply(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    const std::uint8_t* frame = channel.frameBuffer.data();
    const std::size_t length = channel.frameLength;
    const bool signed_ = HasSignature(frame, length);
    const std::string identity = signed_ ? IdentityText(frame, length) : std::string();
    channel.identity = identity;
    channel.box = BoxName(channel.portName, SysfsRoot());

    // Firmware equal to the file's version or newer is accepted; only an older one falls through
    // to the refusal below.
    if (signed_ && IdentifiesSupportedModel(identity) &&
        !VersionOlder(VersionToken(identity), station.firmware.version)) {
        channel.upgrading = false;
        channel.identified = true;
        channel.state = kStateIdle;
        channel.replyCountdown = kSearchCountdown;
        station.reports().programmerFound(ch, identity);
        AddChannelMessage(station, ch, "找到设备：" + identity + "!");
        ++station.state.programmersFound;
        return;
    }
    const std::string_view upgrade(kUpgradeModel);
    // The length test guards the read of byte 9. A signed frame with this mark counts as an
    // upgrade request whatever model its text names.
    const bool marked = length > 9 && frame[8] == 'J' && frame[9] == 'Q';
    if (signed_ && (identity.compare(0, upgrade.size(), upgrade) == 0 || marked)) {
        if (station.state.upgradeOnSearch && station.state.firmwareFileValid) {
            StartFirmwareUpgrade(station, ch);
            return;
        }
        // Not upgraded now: the box is left out of this run, and the operator told why.
        channel.identified = false;
        channel.searchNote = "asks for a firmware upgrade (answers \"" + identity + "\")";
        AddChannelMessage(station, ch, "设备请求固件升级，未使用：" + identity + "!");
        return;
    }
    // A supported model gets this far only when its version was older, since the first branch
    // returned for the rest. An unsigned reply leaves searchNote as the search cleared it.
    channel.olderFirmware = signed_ && IdentifiesSupportedModel(identity);
    if (channel.olderFirmware)
        channel.searchNote = "firmware " + std::string(VersionToken(identity)) + " is older than the firmware file's " +
                             station.firmware.version + " (answers \"" + identity + "\")";
    else if (signed_)
        channel.searchNote = "answers as \"" + identity + "\", not a programmer this program runs";
    channel.identified = false;
    station.reports().programmerRefused(ch);
    AddChannelMessage(station, ch, "未找到设备!");
    if (channel.olderFirmware) ExplainOldFirmware(station, ch, identity);
}

void HandleHangup(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    // Taken before the port is closed, so a second hang-up on the same channel announces nothing
    // and only tidies the port list.
    const bool wasOpen = channel.port && channel.port->isOpen();
    if (wasOpen) channel.port->close();
    channel.identified = false;
    channel.probeCountdown = 0;
    LoseRangeNumbering(channel);
    // Said once, at once. A running step ends now: what the box did to its chip after the
    // line dropped nobody can hear, so the chip gets no verdict.
    if (wasOpen) {
        const std::string gone = "Programmer gone: " + channel.portName + " hung up.";
        if (channel.busy) {
            AbandonRunningStep(station, ch, gone, StepEnd::ProgrammerGone);
        } else {
            AddChannelNote(station, ch, gone);
            channel.bar.showAbsent("programmer gone");
        }
        station.reports().programmerLost(ch);
    }
    std::vector<std::string>& ports = station.ports;
    const auto found = std::find(ports.begin(), ports.end(), channel.portName);
    if (found == ports.end()) return;
    ports.erase(found);
    station.reports().portListChanged(ports, ports.empty() ? std::string("请连接设备......") : std::string());
}

// Clearing identified sends incoming frames to RouteSearchingFrame, and the nonzero probeCountdown
// makes that choose HandleProbeReply over HandleIdentityReply.
void AskWhetherProgrammerAnswers(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    if (channel.busy || !channel.identified || channel.upgrading || !channel.port || !channel.port->isOpen()) return;
    // Out of the commands while it is asked; a late reply of the step that timed out is
    // no answer to this.
    channel.identified = false;
    channel.rxCount = 0;
    channel.probeCountdown = kSearchCountdown;
    channel.port->write(HandshakeFrame::kBytes, sizeof HandshakeFrame::kBytes);
}

// An accepted answer puts the channel back in use without adding to programmersFound, as the
// search already counted this box.
void HandleProbeReply(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    const std::uint8_t* frame = channel.frameBuffer.data();
    if (!HasSignature(frame, channel.frameLength) ||
        !IdentifiesSupportedModel(IdentityText(frame, channel.frameLength)))
        return;  // the step's late reply, or noise: the answer may still come
    channel.probeCountdown = 0;
    channel.identified = true;
    channel.state = kStateIdle;
}

void CountDownProbe(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    // Zero means no probe is running, and testing it first keeps the unsigned counter from
    // wrapping. The tick that takes it from 1 to 0 reports the silence, once.
    if (channel.probeCountdown == 0 || --channel.probeCountdown != 0) return;
    // With the countdown at zero, a late answer would otherwise reach HandleIdentityReply and be
    // counted as a newly found programmer; this flag makes RouteSearchingFrame drop it.
    channel.notAnswering = true;
    AddChannelNote(station, ch, "Programmer not answering: " + channel.portName + " is left out until a search.");
    channel.bar.showAbsent("programmer not answering");
}

void HandleLineError(Station& station, int ch, int errorCode) {
    ProgrammerChannel& channel = station.channels[ch];
    // Drops any partial frame, so bytes from before the error are not joined to those after it.
    channel.rxCount = 0;
    LoseRangeNumbering(channel);
    std::string reason = channel.port ? channel.port->lastError() : std::string();
    if (reason.empty()) reason = Printf("error %d", errorCode);
    const std::string text = StatusMessage(kStatusSerialError) + " " + channel.portName + ": " + reason;
    // A step whose line failed cannot be trusted to have done its work: it ends failed.
    if (channel.busy) ReportStatus(station, ch, kStatusSerialError, text);
    else AddChannelNote(station, ch, text);
}

void AbandonRunningStep(Station& station, int ch, const std::string& why, StepEnd end) {
    ProgrammerChannel& channel = station.channels[ch];
    if (!channel.busy) return;
    // Cleared before the step ends, because EndChannelOperation builds the chip's outcome there
    // and a leftover 0 would stand for a pass.
    channel.lastStatus.reset();
    AddChannelMessage(station, ch, why);
    EndChannelOperation(station, ch, end);
}

}  // namespace tavrel
