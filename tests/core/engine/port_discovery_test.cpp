// Finding programmers on the listed ports, what their identity replies decide, and
// what hang-ups, line errors and a new search do to running steps.

#include "engine/port_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/protocol_codes.h"
#include "engine/firmware_upgrade.h"
#include "link_fixture.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::DecodeStream;
using testing::IdentityReply;
using testing::Link;

// The error code handed to HandleLineError below, which reports it as "Input/output error".
constexpr int FakeSerialPortWriteError() { return testing::FakeSerialPort::kWriteError; }

TEST_F(Link, searchOpensEachListedPortInOrderAndSendsTheHandshake) {
    Search({"/dev/ttyUSB3", "/dev/ttyUSB10"});
    // Names are compared character by character, so "ttyUSB10" comes before "ttyUSB3" because '1'
    // sorts before '3'.
    EXPECT_EQ(app->channels[0].portName, "/dev/ttyUSB10");  // plain text order
    EXPECT_EQ(app->channels[1].portName, "/dev/ttyUSB3");
    EXPECT_TRUE(fakes.ports[0].isOpen());
    EXPECT_EQ(Sent(0), Bytes(std::begin(HandshakeFrame::kBytes), std::end(HandshakeFrame::kBytes)));
    EXPECT_FALSE(fakes.ports[2].isOpen());
    // The last line belongs to the second port, so the first port's line is the one before it.
    EXPECT_EQ(lines()[lines().size() - 2], "> 14:03:22 查找设备1............");
    // Opening a port and sending the handshake does not count as a find; that takes an identity
    // reply.
    EXPECT_EQ(app->state.programmersFound, 0);
}

TEST_F(Link, searchUsesOnlyAsManyPortsAsChannels) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("/dev/ttyUSB" + std::to_string(i));
    Search(ten);
    EXPECT_TRUE(fakes.ports[7].isOpen());
    EXPECT_EQ(app->channels[7].portName, "/dev/ttyUSB7");
    // The ports beyond the eighth get no channel but are still offered in the list.
    EXPECT_EQ(app->main.ComboBoxCOM.items().size(), 10u);
}

TEST_F(Link, aPortThatWillNotOpenIsLeftOutWithItsReasonAndTheSearchGoesOn) {
    fakes.ports[1].failOpen = true;
    Search({"/dev/a", "/dev/b", "/dev/c"});
    // The search goes on to /dev/c after the failure, which adds one more line below this one.
    EXPECT_EQ(lines()[lines().size() - 2], "> 14:03:22 Error opening serial port /dev/b: Permission denied");
    EXPECT_EQ(app->channels[1].searchNote, "cannot be opened: Permission denied");
    EXPECT_TRUE(fakes.ports[2].isOpen());  // the next port keeps its own channel
    EXPECT_EQ(app->channels[2].portName, "/dev/c");
    EXPECT_EQ(Sent(2), Bytes(std::begin(HandshakeFrame::kBytes), std::end(HandshakeFrame::kBytes)));
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

// One identity reply and its expected outcome. With found and upgrading both false the box is
// refused; a case never sets both, since an upgrading box is not counted as found.
struct IdentityCase {
    const char* name;
    std::string text;
    bool jq;
    std::string firmwareVersion;  // "" = no firmware file
    bool found;
    bool upgrading;
};

// GoogleTest picks this up by argument-dependent lookup and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class Identity : public Link, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identity, decidesFoundUpgradeOrNotFound) {
    const IdentityCase& c = GetParam();
    // The file has to be loaded before the reply arrives, because the reply is judged against its
    // version at once.
    if (!c.firmwareVersion.empty()) LoadFirmware(c.firmwareVersion);
    Search({"/dev/ttyUSB0"});
    // Drops the handshake, so that the upgrade branch below can expect exactly one frame, the
    // first firmware block.
    fakes.ports[0].written.clear();
    Reply(0, IdentityReply(c.text, c.jq));
    // A box taken for an upgrade is identified too, although it does not raise programmersFound.
    EXPECT_EQ(app->channels[0].identified, c.found || c.upgrading);
    EXPECT_EQ(app->state.programmersFound, c.found ? 1 : 0);
    EXPECT_EQ(app->channels[0].upgrading, c.upgrading);
    if (c.found) {
        EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: 找到设备：" + c.text + "!");
        EXPECT_EQ(app->main.InfoPanel.caption(), c.text);
        EXPECT_EQ(app->channels[0].state, kStateIdle);
    } else if (c.upgrading) {
        // The upgrade starts from the reply itself, without a click on the upgrade command.
        EXPECT_EQ(app->channels[0].state, kStateFirmwareUpgrade);
        ASSERT_EQ(DecodeStream(Sent(0)).size(), 1u);
        EXPECT_EQ(DecodeStream(Sent(0))[0][0], kCmdFirmwareBlock);
    } else if (c.text.rfind("Tavrel200X", 0) == 0) {
        // An upgrade candidate without a firmware file is left out, and the panel says why.
        EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: 设备请求固件升级，未使用：" + c.text + "!");
        EXPECT_NE(app->channels[0].searchNote.find("asks for a firmware upgrade"), std::string::npos);
    } else {
        // A box of the right model refused for its firmware is also told what to do.
        const auto& lines = app->panel.lines();
        // The advice about the firmware comes after the "not found" line, which moves that line
        // from last to second to last.
        const bool oldFirmware = c.text.rfind("Tavrel200KCP", 0) == 0;
        EXPECT_EQ(lines[lines.size() - (oldFirmware ? 2 : 1)], "> 14:03:22 Channel 1: 未找到设备!");
        if (oldFirmware) {
            EXPECT_EQ(lastLine().rfind("> 14:03:22 Channel 1: Programmer firmware ", 0), 0u) << lastLine();
        }
        EXPECT_EQ(app->main.InfoPanel.caption(), "未找到设备！");
    }
}

// With a file loaded, an equal or newer version is found and an older one refused, unless the
// marker turns the refusal into an upgrade. A text without a version counts as older, and what
// follows the version, as in "V1.1, 2015", does not matter. Without a file any version of the
// right model passes, but another model is refused even at V9.9.
INSTANTIATE_TEST_SUITE_P(
    Link, Identity,
    ::testing::Values(IdentityCase{"noFirmwareFileAcceptsAnyVersion", "Tavrel200KCP V2.0", false, "", true, false},
                      IdentityCase{"sameVersionFound", "Tavrel200KCP V1.1, 2015", false, "V1.1", true, false},
                      IdentityCase{"newerVersionFound", "Tavrel200KCP V1.2", false, "V1.1", true, false},
                      IdentityCase{"olderVersionNotFound", "Tavrel200KCP V1.0", false, "V1.1", false, false},
                      IdentityCase{"olderVersionWithMarkerUpgrades", "Tavrel200KCP V1.0", true, "V1.1", false, true},
                      IdentityCase{"noTokenIsOlder", "Tavrel200KCP", false, "V1.1", false, false},
                      IdentityCase{"upgradeModelUpgrades", "Tavrel200X boot", false, "V1.1", false, true},
                      IdentityCase{"upgradeModelWithoutFirmwareStays", "Tavrel200X boot", false, "", false, false},
                      IdentityCase{"otherModelNotFound", "Other200 V9.9", false, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Link, wrongSignatureIsNotFound) {
    Search({"/dev/ttyUSB0"});
    Bytes frame = IdentityReply("Tavrel200KCP V2.0");
    // Only this byte is spoilt: the text names the right model and no firmware file is loaded, so
    // the reply would otherwise be accepted.
    frame[2] = 0x00;
    Reply(0, frame);
    EXPECT_FALSE(app->channels[0].identified);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: 未找到设备!");
}

TEST_F(Link, eachHangupRemovesItsOwnPortName) {
    Search({"/dev/a", "/dev/b", "/dev/c"});
    // The hang-ups come out of order on purpose. After channels 2 and 0 are gone, channel 1's port
    // is at index 0 of the list, so removing by channel number would miss it.
    HandleHangup(*app, 2);
    EXPECT_EQ(app->main.ComboBoxCOM.items(), (std::vector<std::string>{"/dev/a", "/dev/b"}));
    HandleHangup(*app, 0);
    EXPECT_EQ(app->main.ComboBoxCOM.items(), (std::vector<std::string>{"/dev/b"}));
    EXPECT_FALSE(fakes.ports[0].isOpen());
    HandleHangup(*app, 1);
    // With the last name removed, the box shows a request to connect a device.
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "请连接设备......");
}

// A port error other than a hang-up: a running step ends failed, once, with the port and
// the error named; between steps it is only noted.
TEST_F(Link, lineErrorEndsARunningStepAsFailedNamingThePort) {
    int ends = 0;
    // Adds 1 for an outcome that is not standalone and 0 for one that is, so ends counts the steps
    // reported as ended.
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    ProgrammerChannel& channel = app->channels[5];
    channel.identified = true;
    channel.portName = "/dev/ttyUSB5";
    fakes.ports[5].open(channel.portName);
    fakes.ports[5].failWrites = true;
    channel.state = 21;
    BeginChannelOperation(*app, 5, 0, 64);
    // Stands for a frame received in part; the error has to discard it, or its bytes would be
    // joined to the next data.
    channel.rxCount = 12;
    HandleLineError(*app, 5, FakeSerialPortWriteError());
    EXPECT_EQ(channel.rxCount, 0);
    EXPECT_FALSE(channel.busy);
    EXPECT_EQ(channel.state, kStateIdle);
    EXPECT_TRUE(channel.lastStepFailed);
    EXPECT_EQ(app->main.Gauges[5].color(), GaugeColor::Red);
    EXPECT_EQ(ends, 1);
    // Channels are numbered from 1 in messages, so index 5 reads "Channel 6".
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 6: 串口通讯错误！ /dev/ttyUSB5: Input/output error");
    EXPECT_EQ(channel.lastMessage, "串口通讯错误！ /dev/ttyUSB5: Input/output error");

    // Blue replaces the red of the first failure, so a second marking would show. With no step
    // running, the same error adds its line but neither colours the gauge nor reports another end.
    app->main.Gauges[5].setColor(GaugeColor::Blue);
    HandleLineError(*app, 5, FakeSerialPortWriteError());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(app->main.Gauges[5].color(), GaugeColor::Blue);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 6: 串口通讯错误！ /dev/ttyUSB5: Input/output error");
}

TEST_F(Link, aNewSearchEndsARunningStepAsFailed) {
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    app->channels[1].identified = true;
    app->channels[1].state = 21;
    BeginChannelOperation(*app, 1, 0, 64);
    // Only one port is listed, which goes to channel 0; the step on channel 1 is ended all the
    // same, although the search gives that channel no port.
    Search({"/dev/ttyUSB0"});
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(app->channels[1].lastStepFailed);
    EXPECT_FALSE(app->channels[1].busy);
}

}  // namespace
}  // namespace tavrel
