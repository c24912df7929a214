// Finding programmers, the command frames and the firmware upgrade, through fake ports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "app_fixture.h"
#include "engine/command_sending.h"
#include "engine/device_port_lister.h"
#include "codec/firmware_file.h"
#include "engine/firmware_upgrade.h"
#include "engine/port_discovery.h"
#include "codec/protocol_codes.h"
#include "temp_dir.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::DecodeStream;
using testing::IdentityReply;
using testing::Wire;

// A firmware file written straight from its layout, independent of the loader.
std::string FirmwareFile(const std::string& version, std::uint16_t endAddress, const Bytes& body) {
    // The file is built in storage order: seven magic bytes XORed with their key, an eight-byte
    // version field, five words, the table, the body, filler and a four-byte sum. A change of
    // order here breaks the loader's tests, not just one field.
    std::string file(7, '\0');
    for (int i = 0; i < 7; ++i) file[i] = static_cast<char>(kFirmwareMagic[i] ^ kFirmwareMagicKey);
    std::string versionField = version;
    // Pads a short version with NULs and cuts a long one, so that the words behind it always start
    // at offset 15.
    versionField.resize(8, '\0');
    file += versionField;
    // The key goes first and in the clear, because the four words after it are XORed with it.
    // Words are stored low byte first.
    const std::uint16_t key = 0x5A3C;
    auto word = [&file](std::uint16_t w) {
        file.push_back(static_cast<char>(w & 0xFF));
        file.push_back(static_cast<char>(w >> 8));
    };
    word(key);
    word(endAddress ^ key);
    word(0 ^ key);
    word(0 ^ key);
    // The true body size is stored, before rounding, and it has to fit in sixteen bits.
    word(static_cast<std::uint16_t>(body.size()) ^ key);
    // Just the first 3290 of the 4096 table bytes are written to the file; the rest stay zero.
    // Body bytes that meet that part of the table are therefore stored unchanged.
    Bytes table(4096, 0);
    for (std::size_t i = 0; i < 3290; ++i) table[i] = static_cast<std::uint8_t>(i * 7 + 1);
    file.append(table.begin(), table.begin() + 3290);
    // The body is rounded up to whole groups of sixteen: 100 bytes occupy 112 in the file, with
    // the extra ones encoded from zeros.
    const std::size_t stored = (body.size() + 15) / 16 * 16;
    std::size_t t = 0;
    for (std::size_t o = 0; o < stored; o += 4) {
        auto at = [&](std::size_t k) { return k < body.size() ? body[k] : std::uint8_t{0}; };
        file.push_back(static_cast<char>(at(o) ^ table[t]));
        file.push_back(static_cast<char>(at(o + 1) ^ table[t + 1]));
        // The third and fourth byte of a group use the first two table bytes again, while the
        // position still moves on by four. Half of the table is thus never used for the body.
        file.push_back(static_cast<char>(at(o + 2) ^ table[t]));
        file.push_back(static_cast<char>(at(o + 3) ^ table[t + 1]));
        t = (t + 4) % 4096;
    }
    file.append(876, '\x11');
    std::uint32_t sum = 0;
    // Adds up everything written so far, filler included, so this must come last. The cast matters
    // where char is signed: a byte of 0x80 or more would otherwise be added as a negative number.
    for (char c : file) sum += static_cast<std::uint8_t>(c);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(sum >> (8 * i)));
    return file;
}

Bytes FirmwareBody(std::size_t size) {
    Bytes body(size);
    // The first term alone repeats after 256 bytes. Adding the page number makes neighbouring
    // pages differ, so a block taken from the wrong offset is noticed: byte 0 is 0 and byte 256 is
    // 1.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 5 + i / 256);
    return body;
}

constexpr int FakeSerialPortWriteError() { return testing::FakeSerialPort::kWriteError; }

// Drives the application from both ends: the fake ports collect what it sends, and Reply plays the
// device. Nothing runs in the background, so a test can check the outcome right after the call.
class Link : public testing::AppFixture {
protected:
    // Everything written to the port since the last clear, still in wire form; tests that look at
    // fields pass it through DecodeStream first.
    Bytes Sent(int ch) const { return fakes.ports[ch].written; }
    // Puts a plain frame into wire form and hands it to the receiver in one piece, without going
    // through the fake port.
    void Reply(int ch, const Bytes& frame) {
        const Bytes wire = Wire(frame);
        ReceivePortData(*app, ch, wire.data(), wire.size());
    }
    void Search(std::vector<std::string> ports) {
        fakes.portLister.ports = std::move(ports);
        // Eight channels are set before the search, which takes no more ports than there are
        // channels.
        app->state.channelCount = 8;
        SearchProgrammers(*app);
    }
    // The default end address stands for two blocks, which matches the 4096 body bytes at 2048
    // bytes a block.
    void LoadFirmware(const std::string& version, std::uint16_t endAddress = 0x17FF) {
        ASSERT_TRUE(ParseFirmwareFile(FirmwareFile(version, endAddress, FirmwareBody(4096)), app->firmware));
        // The parser gets just the firmware image to fill, so the flag that says a file is present
        // has to be set separately.
        app->state.firmwareFileValid = true;
    }
};

// The ports are handed over with ttyUSB3 first, but the search sorts the names as text, where '1'
// comes before '3'. Being opened and greeted is not yet being found: the count stays 0 until an
// identity reply arrives.
TEST_F(Link, searchOpensEachListedPortInOrderAndSendsTheHandshake) {
    Search({"/dev/ttyUSB3", "/dev/ttyUSB10"});
    EXPECT_EQ(app->channels[0].portName, "/dev/ttyUSB10");  // plain text order
    EXPECT_EQ(app->channels[1].portName, "/dev/ttyUSB3");
    EXPECT_TRUE(fakes.ports[0].isOpen());
    EXPECT_EQ(Sent(0), Bytes(std::begin(HandshakeFrame::kBytes), std::end(HandshakeFrame::kBytes)));
    EXPECT_FALSE(fakes.ports[2].isOpen());
    EXPECT_EQ(lines()[lines().size() - 2], "> 14:03:22 查找设备1............");
    EXPECT_EQ(app->state.programmersFound, 0);
}

TEST_F(Link, searchUsesOnlyAsManyPortsAsChannels) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("/dev/ttyUSB" + std::to_string(i));
    Search(ten);
    EXPECT_TRUE(fakes.ports[7].isOpen());
    EXPECT_EQ(app->channels[7].portName, "/dev/ttyUSB7");
    // The selection list still shows all ten names, although two of them got no channel.
    EXPECT_EQ(app->main.ComboBoxCOM.items().size(), 10u);
}

// The refused port keeps channel 1 together with the reason; later ports are not moved up to fill
// the gap. The failure is told in the panel and in the channel's note, not in a prompt that would
// hold up the search.
TEST_F(Link, aPortThatWillNotOpenIsLeftOutWithItsReasonAndTheSearchGoesOn) {
    fakes.ports[1].failOpen = true;
    Search({"/dev/a", "/dev/b", "/dev/c"});
    EXPECT_EQ(lines()[lines().size() - 2], "> 14:03:22 Error opening serial port /dev/b: Permission denied");
    EXPECT_EQ(app->channels[1].searchNote, "cannot be opened: Permission denied");
    EXPECT_TRUE(fakes.ports[2].isOpen());  // the next port keeps its own channel
    EXPECT_EQ(app->channels[2].portName, "/dev/c");
    EXPECT_EQ(Sent(2), Bytes(std::begin(HandshakeFrame::kBytes), std::end(HandshakeFrame::kBytes)));
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

// One identity reply with its expected outcome. Found and upgrading exclude each other, and both
// false means the box is turned away.
struct IdentityCase {
    const char* name;
    std::string text;
    bool jq;
    std::string firmwareVersion;  // "" = no firmware file
    bool found;
    bool upgrading;
};

// GoogleTest calls this to print a parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class Identity : public Link, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identity, decidesFoundUpgradeOrNotFound) {
    const IdentityCase& c = GetParam();
    if (!c.firmwareVersion.empty()) LoadFirmware(c.firmwareVersion);
    Search({"/dev/ttyUSB0"});
    // Drops the handshake, so that whatever is in the port afterwards was sent because of the
    // reply.
    fakes.ports[0].written.clear();
    Reply(0, IdentityReply(c.text, c.jq));
    // A box taken for an upgrade counts as identified too, but it does not add to the number of
    // programmers found.
    EXPECT_EQ(app->channels[0].identified, c.found || c.upgrading);
    EXPECT_EQ(app->state.programmersFound, c.found ? 1 : 0);
    EXPECT_EQ(app->channels[0].upgrading, c.upgrading);
    if (c.found) {
        EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: 找到设备：" + c.text + "!");
        EXPECT_EQ(app->main.InfoPanel.caption(), c.text);
        EXPECT_EQ(app->channels[0].state, kStateIdle);
    } else if (c.upgrading) {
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
        // The extra advice comes after the refusal, so for this model the refusal is the last line
        // but one.
        const bool oldFirmware = c.text.rfind("Tavrel200KCP", 0) == 0;
        EXPECT_EQ(lines[lines.size() - (oldFirmware ? 2 : 1)], "> 14:03:22 Channel 1: 未找到设备!");
        if (oldFirmware) {
            EXPECT_EQ(lastLine().rfind("> 14:03:22 Channel 1: Programmer firmware ", 0), 0u) << lastLine();
        }
        EXPECT_EQ(app->main.InfoPanel.caption(), "未找到设备！");
    }
}

// With a V1.1 file, V1.1 and V1.2 are found and V1.0 is refused, unless the reply carries the
// marker, which starts an upgrade. A text without a version token counts as older. Without a file
// no version is compared. The function at the end supplies the test names, which must be unique
// and made of letters and digits.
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

// The text alone would be accepted, since no firmware file is loaded and V2.0 would pass; the one
// altered byte is what turns the box away.
TEST_F(Link, wrongSignatureIsNotFound) {
    Search({"/dev/ttyUSB0"});
    Bytes frame = IdentityReply("Tavrel200KCP V2.0");
    frame[2] = 0x00;
    Reply(0, frame);
    EXPECT_FALSE(app->channels[0].identified);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: 未找到设备!");
}

// Entries have to be removed by name, not by channel number. After channels 2 and 0 are gone the
// list has a single entry left, so channel 1 no longer matches its position.
TEST_F(Link, eachHangupRemovesItsOwnPortName) {
    Search({"/dev/a", "/dev/b", "/dev/c"});
    HandleHangup(*app, 2);
    EXPECT_EQ(app->main.ComboBoxCOM.items(), (std::vector<std::string>{"/dev/a", "/dev/b"}));
    HandleHangup(*app, 0);
    EXPECT_EQ(app->main.ComboBoxCOM.items(), (std::vector<std::string>{"/dev/b"}));
    EXPECT_FALSE(fakes.ports[0].isOpen());
    HandleHangup(*app, 1);
    // Once the last name is gone the box shows a request to connect a device instead of a stale
    // port.
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "请连接设备......");
}

// A port error other than a hang-up: a running step ends failed, once, with the port and
// the error named; between steps it is only noted.
TEST_F(Link, lineErrorEndsARunningStepAsFailedNamingThePort) {
    int ends = 0;
    // Counts just the ends that are not standalone, so a step that ended twice would show as 2.
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    ProgrammerChannel& channel = app->channels[5];
    channel.identified = true;
    channel.portName = "/dev/ttyUSB5";
    fakes.ports[5].open(channel.portName);
    fakes.ports[5].failWrites = true;
    channel.state = 21;
    BeginChannelOperation(*app, 5, 0, 64);
    // Stands for a reply that was partly received. The error has to clear the count, or the next
    // reply would be appended to old bytes.
    channel.rxCount = 12;
    HandleLineError(*app, 5, FakeSerialPortWriteError());
    EXPECT_EQ(channel.rxCount, 0);
    EXPECT_FALSE(channel.busy);
    EXPECT_EQ(channel.state, kStateIdle);
    EXPECT_TRUE(channel.lastStepFailed);
    EXPECT_EQ(app->main.Gauges[5].color(), GaugeColor::Red);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 6: 串口通讯错误！ /dev/ttyUSB5: Input/output error");
    EXPECT_EQ(channel.lastMessage, "串口通讯错误！ /dev/ttyUSB5: Input/output error");

    // Set back to blue so that a second change to red would be seen. With no step running, the
    // same error must add a line and nothing else: no further end and no new colour.
    app->main.Gauges[5].setColor(GaugeColor::Blue);
    HandleLineError(*app, 5, FakeSerialPortWriteError());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(app->main.Gauges[5].color(), GaugeColor::Blue);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 6: 串口通讯错误！ /dev/ttyUSB5: Input/output error");
}

// A command whose write fails inside the starter ends its step right there, and the
// automatic sequence leaves no chain behind on the idle channel.
TEST_F(Link, aFailedWriteEndsTheStepThatSentIt) {
    // The write fails while the click is still being handled, so the step has to be finished from
    // inside its own start. All checks follow the click directly, without a reply or a timer.
    SelectPart("LKS32MC088C8Tx");
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    app->channels[0].identified = true;
    fakes.ports[0].open("/dev/ttyUSB0");
    fakes.ports[0].failWrites = true;
    app->state.fileLoaded = true;
    app->main.AutoSpdBtn.click();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(app->channels[0].busy);
    // A chain flag left on an idle channel would make the next single step look like part of a
    // sequence.
    EXPECT_FALSE(app->channels[0].chainedStep);
    EXPECT_TRUE(app->channels[0].lastStepFailed);
}

// Asked to stop while its blank check runs, an automatic sequence sends no next command:
// the chip ends failed with the reason, once. A single step is let end as it would.
TEST_F(Link, aSequenceAskedToStopEndsAtTheEndOfItsCommand) {
    // Two channels start the same sequence so that both outcomes can be compared: channel 0 keeps
    // its chain and is stopped, channel 1 is turned into a single step.
    SelectPart("LKS32MC088C8Tx");
    std::vector<int> ends;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends.push_back(outcome.channel); };
    for (int ch : {0, 1}) {
        app->channels[ch].identified = true;
        fakes.ports[ch].open("/dev/ttyUSB" + std::to_string(ch));
    }
    app->state.fileLoaded = true;
    app->main.AutoSpdBtn.click();
    // Set after the click, when the blank checks are already on their way. The request is thus
    // seen when a command ends, not when it starts.
    app->state.stopSequencesWith = "interrupted";
    // Counting frames before and after the reply shows that a good blank check was not followed by
    // the program command.
    const std::size_t sentBefore = DecodeStream(Sent(0)).size();
    Reply(0, testing::StatusReply(0));  // blank: the sequence would program next
    EXPECT_EQ(DecodeStream(Sent(0)).size(), sentBefore);
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_TRUE(app->channels[0].lastStepFailed);
    EXPECT_FALSE(app->channels[0].busy);
    EXPECT_EQ(app->channels[0].lastMessage, "interrupted");
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: interrupted");

    // Without the chain flag there is no next command to hold back, so the stop request does not
    // matter and the step ends as a success.
    app->channels[1].chainedStep = false;  // as a lone blank check
    Reply(1, testing::StatusReply(0));
    QuietLine();
    EXPECT_EQ(ends, (std::vector<int>{0, 1}));
    EXPECT_FALSE(app->channels[1].lastStepFailed);
}

// The running step is on channel 1, while the new search has a port for channel 0 alone. Its end
// must still be reported as failed, or whoever waits for that chip would never hear of it.
TEST_F(Link, aNewSearchEndsARunningStepAsFailed) {
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    app->channels[1].identified = true;
    app->channels[1].state = 21;
    BeginChannelOperation(*app, 1, 0, 64);
    Search({"/dev/ttyUSB0"});
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(app->channels[1].lastStepFailed);
    EXPECT_FALSE(app->channels[1].busy);
}

// The token starts at a V that follows a blank and stops at the comma. Cutting V2.10.123456 to
// eight characters leaves V2.10.12, and a V joined to the model name gives no token. The identity
// text itself is limited to 127 characters.
TEST(IdentityText, tokenAndLimits) {
    EXPECT_EQ(VersionToken("Tavrel200KCP V2.1, 2015"), "V2.1");
    EXPECT_EQ(VersionToken("Tavrel200KCP V2.10.123456"), "V2.10.12");  // at most 8 characters
    EXPECT_EQ(VersionToken("Tavrel200KCPV2.1"), "");
    Bytes reply = IdentityReply(std::string(200, 'A'));
    EXPECT_EQ(IdentityText(reply.data(), reply.size()).size(), 127u);
}

// Without a NUL after the text, the text ends with the frame's data: the checksum bytes,
// printable or not, are never part of it.
TEST(IdentityText, endsBeforeTheChecksumWithoutATerminator) {
    const std::string text = "Tavrel200KCP V2.1";
    // Twenty bytes stand in front of the text in the payload.
    Bytes payload(20, 0);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.insert(payload.end(), {0, 0});  // the length field counts two bytes more
    Bytes reply = testing::ReplyFrameBytes(payload);
    // The two zero bytes sit right before the two checksum bytes, hence the offsets 4 and 2 from
    // the end. The length field, already written, now claims two bytes more than the frame has,
    // which is just the size of the checksum.
    reply.erase(reply.end() - 4, reply.end() - 2);  // ... which are not sent: no terminator
    // A reader that trusted the length field, or looked for a NUL, would return the text with AA
    // added and the version V2.1AA.
    WriteU16(reply.data() + reply.size() - 2, 0x4141);  // printable checksum bytes "AA"
    EXPECT_EQ(IdentityText(reply.data(), reply.size()), text);
    EXPECT_EQ(VersionToken(IdentityText(reply.data(), reply.size())), "V2.1");
}

// ---- command frames ----------------------------------------------------------------

class Commands : public Link {
protected:
    // The part is chosen first, because the commands are built from its data. Clearing the port
    // last means that a test sees nothing but its own commands.
    void SetUp() override {
        SelectPart("LKS32MC088C8Tx");
        fakes.ports[0].open("/dev/ttyUSB0");
        fakes.ports[0].written.clear();
    }
    // Returns the one frame sent since the last call and clears the port, so commands can be
    // checked in turn. With no frame it records a failure and returns an empty one, which callers
    // must not index without a size check.
    Bytes Only() {
        const auto frames = DecodeStream(Sent(0));
        EXPECT_EQ(frames.size(), 1u);
        fakes.ports[0].written.clear();
        return frames.empty() ? Bytes() : frames[0];
    }
    // FrameCrc takes the last index it covers, not a length. In a frame of 12 bytes it runs from 0
    // to 9, and the checksum lies low byte first in 10 and 11.
    static bool Sealed(const Bytes& frame) {
        return ReadU16(frame.data() + frame.size() - 2) ==
               FrameCrc(frame.data(), 0, static_cast<std::uint32_t>(frame.size() - 3));
    }
};

TEST_F(Commands, restartIsFixed) {
    SendRestart(*app, 0);
    // Has to be read before the frame is fetched, since Only empties the port. The decoded frame
    // no longer has the trailer, so this copy is the one place to check it.
    const Bytes wire = Sent(0);
    const Bytes frame = Only();
    const Bytes head = {0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00};
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 10), head);
    EXPECT_TRUE(Sealed(frame));
    // The wire form carries the five-byte trailer.
    EXPECT_EQ(Bytes(wire.end() - 5, wire.end()), Bytes(5, 0xFF));
}

// The frame is 72 bytes of header and settings, 4096 image bytes and the two checksum bytes, 4170
// in all. Block argument 8 is compared with the image from 8192 on, which is 8 * 1024: the
// argument counts in units of 1024 bytes although a frame carries 4096.
TEST_F(Commands, programBlockCarriesItsImageBytes) {
    for (std::size_t i = 0; i < 0x10000; ++i) app->images.MainFlashImage[i] = static_cast<std::uint8_t>(i >> 4);
    SendBlockCommand(*app, 0, kCmdProgramBlock, 8);
    const Bytes frame = Only();
    ASSERT_EQ(frame.size(), 4170u);
    EXPECT_EQ(frame[1], 0x08);
    EXPECT_EQ(frame[2], 0x00);
    EXPECT_EQ(frame[3], 0x0C);
    EXPECT_EQ(frame[4], 0x00);
    EXPECT_EQ(frame[5], app->chip.CatalogIndex);
    EXPECT_TRUE(std::equal(frame.begin() + 72, frame.begin() + 72 + 4096, app->images.MainFlashImage.begin() + 8192));
    EXPECT_TRUE(Sealed(frame));
}

// The downloads have an 8-byte head, so 8 + 4096 + 2 = 4106; the NVM write has 72 bytes in front
// of its data and comes to 4170. The read commands carry no image data and stay at 218.
TEST_F(Commands, blockSizesByCommand) {
    const struct {
        std::uint8_t code;
        std::size_t size;
    } cases[] = {{kCmdMainDownload, 4106}, {kCmdNvmDownload, 4106}, {kCmdNvmWriteBlock, 4170},
                 {kCmdReadMainBlock, 218}, {kCmdReadNvmBlock, 218}};
    for (const auto& c : cases) {
        SendBlockCommand(*app, 0, c.code, 0);
        EXPECT_EQ(Only().size(), c.size) << int(c.code);
    }
    // Marks the last byte of the first block, which must appear right before the checksum at index
    // 8 + 4095 = 4103.
    app->images.NvmImage[4095] = 0x42;
    SendBlockCommand(*app, 0, kCmdNvmDownload, 0);
    EXPECT_EQ(Only()[8 + 4095], 0x42);  // NVM block 0 is the NVM image from its start
    SendChipOperation(*app, 0, kOpWriteOption);
    EXPECT_EQ(Only().size(), 202u);
    SendChipOperation(*app, 0, kOpBlankCheck);
    EXPECT_EQ(Only().size(), 218u);
}

// Address and length are stored low byte first at 56 and 60. If the checksum were computed before
// they are filled in, the final check would fail, so the order in the sender matters.
TEST_F(Commands, readMemoryIsSealedAfterItsAddressAndLength) {
    app->readAddress = {0x00001230, 256};
    SendReadMemory(*app, 0);
    const Bytes frame = Only();
    ASSERT_EQ(frame.size(), 74u);
    EXPECT_EQ(ReadU16(frame.data() + 1), kOpReadMemory);
    EXPECT_EQ(frame[56], 0x30);
    EXPECT_EQ(frame[57], 0x12);
    EXPECT_EQ(ReadU16(frame.data() + 60), 256);
    EXPECT_TRUE(Sealed(frame));
}

// The differing positions are collected rather than demanded, because the random byte at 8 + 6 =
// 14 may come out the same twice. Outside it and the last two bytes nothing may change between
// builds.
TEST_F(Commands, twoBuildsDifferOnlyInTheRandomByteAndTheChecksum) {
    SendChipOperation(*app, 0, kOpBlankCheck);
    const Bytes one = Only();
    SendChipOperation(*app, 0, kOpBlankCheck);
    const Bytes two = Only();
    ASSERT_EQ(one.size(), two.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < one.size(); ++i)
        if (one[i] != two[i]) differ.push_back(i);
    for (std::size_t at : differ) EXPECT_TRUE(at == 8 + 6 || at >= one.size() - 2) << at;
}

TEST_F(Commands, configurationCarriesTwoScrambledCopiesOfTheRecord) {
    // An empty name must not reach the device as sixteen zeros: it is sent as a question mark
    // padded with zeros.
    app->main.MCUNameEdit.setText("");
    SendConfigDownload(*app, 0);
    Bytes frame = Only();
    ASSERT_EQ(frame.size(), 1034u);
    // Running the scrambling over the payload once more undoes it, so the sender's own function
    // gives back the plain record. The 1024 bytes are two copies of 512.
    ScrambleConfigPayload(frame.data() + 8, 1024, 0);
    const std::uint8_t* record = frame.data() + 8;
    EXPECT_TRUE(std::equal(record, record + 512, record + 512));
    EXPECT_EQ(Bytes(record, record + 4), (Bytes{'Z', 'W', 'L', 'P'}));
    // The CRC covers bytes 0 to 507 and is stored at 508; the byte sum covers 0 to 509 and so
    // includes the CRC. It has to be computed second, and a change to the record means redoing
    // both.
    EXPECT_EQ(ReadU16(record + 508), FrameCrc(record, 0, 507));
    EXPECT_EQ(ReadU16(record + 510), ByteSum16(record, 0, 509));
    Bytes name(16, 0);
    name[0] = '?';
    EXPECT_EQ(Bytes(record + 240, record + 256), name);
    EXPECT_EQ(record[4 + 3], 0x0C);  // the settings block inside the record
    EXPECT_EQ(ReadU16(record + 4 + 20), 64);
}

// ---- firmware ------------------------------------------------------------------------

TEST(FirmwareFile, acceptsOnlyWholeCorrectFiles) {
    // The accepted file is the base from which the refused ones are made, so each of those differs
    // from a valid file in a known way.
    const std::string good = FirmwareFile("V1.05", 0x17FF, FirmwareBody(4096));
    FirmwareImage firmware;
    ASSERT_TRUE(ParseFirmwareFile(good, firmware));
    EXPECT_EQ(firmware.version, "V1.05");
    EXPECT_EQ(firmware.endAddress, 0x17FFu);
    const Bytes body = FirmwareBody(4096);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), firmware.image.begin()));

    std::string offByOne = good;
    // This is the lowest byte of the stored sum, so the sum is wrong while all the content is
    // right.
    offByOne[offByOne.size() - 4] = static_cast<char>(offByOne[offByOne.size() - 4] + 1);
    std::string badMagic = good;
    badMagic[0] ^= 1;
    std::string badMagicSum = badMagic;  // still wrong even with a matching sum
    // The remaining texts are one byte short, one byte too long, cut off inside the table, and
    // empty. A loader has to turn the last two away without reading fields that are not there.
    for (const std::string& bad : {offByOne, badMagic, good.substr(0, good.size() - 1), good + "x",
                                   good.substr(0, 100), std::string()})
        EXPECT_FALSE(ParseFirmwareFile(bad, firmware)) << bad.size();

    // A body of 100 bytes is not a multiple of sixteen and is still accepted. So is the version
    // without its V, which is read as no version at all instead of making the file invalid.
    EXPECT_TRUE(ParseFirmwareFile(FirmwareFile("1.05", 0x1000, FirmwareBody(100)), firmware));
    EXPECT_EQ(firmware.version, "");  // a version must start with V
}

// Blocks count from 0x1000, one for each 0x400 begun, and the end address is included: 0x17FF
// gives 0x7FF / 0x400 + 1 = 2, and one address further gives 3. As a block holds 2048 bytes, one
// address step stands for two bytes.
TEST(FirmwareFile, blockCounts) {
    FirmwareImage firmware;
    for (auto [end, blocks] : {std::pair{0x1000u, 1}, {0x17FFu, 2}, {0x1800u, 3}, {0x1FFFu, 4}}) {
        firmware.endAddress = end;
        EXPECT_EQ(firmware.BlockCount(), blocks) << end;
    }
}

// Recovers the 2048 image bytes' significant groups from a block frame.
Bytes UnmaskBlock(const Bytes& frame) {
    // A block frame holds two halves of 2048 bytes, at 8 and at 2056. XORing both halves with each
    // other and with the word at offset 2 gives the image byte back; even positions use its low
    // byte and odd ones its high byte.
    const std::uint16_t w = ReadU16(frame.data() + 2);
    Bytes image;
    for (std::size_t i = 0; i < 2048; i += 4) {
        image.push_back(static_cast<std::uint8_t>(frame[8 + i] ^ frame[2056 + i] ^ (w & 0xFF)));
        image.push_back(static_cast<std::uint8_t>(frame[8 + i + 1] ^ frame[2056 + i + 1] ^ (w >> 8)));
        image.push_back(static_cast<std::uint8_t>(frame[8 + i + 2] ^ frame[2056 + i + 2] ^ (w & 0xFF)));
        // In the fourth byte of each group both halves are equal, so nothing of the image is sent
        // there. It is checked but left out of the result, which therefore has 512 * 3 = 1536
        // bytes.
        EXPECT_EQ(frame[8 + i + 3] ^ frame[2056 + i + 3], 0);
    }
    return image;
}

TEST_F(Link, firmwareBlocksUnmaskToTheImage) {
    ASSERT_TRUE(ParseFirmwareFile(FirmwareFile("V1.2", 0x2FFF, FirmwareBody(12288)), app->firmware));
    fakes.ports[0].open("/dev/x");
    // The same block is sent twice on purpose: the mask bytes in the head must differ between the
    // frames, and both must still unmask to the same image data.
    SendFirmwareBlock(*app, 0, 3);
    SendFirmwareBlock(*app, 0, 3);
    const auto frames = DecodeStream(fakes.ports[0].written);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 4138u);
    EXPECT_EQ(frames[0][1], 0x0C);
    EXPECT_NE(Bytes(frames[0].begin() + 2, frames[0].begin() + 6), Bytes(frames[1].begin() + 2, frames[1].begin() + 6));
    Bytes expected;
    // Block 3 starts at 3 * 2048 = 6144. The fourth byte of each group is skipped here to match
    // what UnmaskBlock returns.
    for (std::size_t i = 6144; i < 8192; i += 4) expected.insert(expected.end(), {app->firmware.image[i], app->firmware.image[i + 1], app->firmware.image[i + 2]});
    EXPECT_EQ(UnmaskBlock(frames[0]), expected);
    EXPECT_EQ(UnmaskBlock(frames[1]), expected);
}

// The start sends the first block and each reply triggers the next frame: one reply brings the
// second block, the other the closing frame, three in all. Byte 1 of a block frame is the block
// number times four, so 0x04 here and 0x0C for block 3.
TEST_F(Link, upgradeRunsBlockByBlockAndFinishes) {
    LoadFirmware("V1.1", 0x17FF);  // two blocks
    fakes.ports[2].open("/dev/x");
    StartFirmwareUpgrade(*app, 2);
    EXPECT_EQ(lastLine(), "> 14:03:22 开始升级编程器固件......");
    EXPECT_TRUE(app->channels[2].busy);
    EXPECT_EQ(app->main.Gauges[2].maximum(), 2);
    Reply(2, testing::StatusReply(99));  // the status is not evaluated
    Reply(2, testing::StatusReply(0));
    const auto frames = DecodeStream(fakes.ports[2].written);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1][1], 0x04);
    EXPECT_EQ(Bytes(frames[2].begin(), frames[2].begin() + 10),
              (Bytes{0xBD, 0x00, 0x52, 0x53, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(lastLine(), "> 14:03:22 Firmware 1 Upgrade Completed!");
    EXPECT_FALSE(app->channels[2].busy);
    EXPECT_FALSE(app->channels[2].upgrading);
    EXPECT_TRUE(app->channels[2].identified);
}

// The first click finds no firmware file; the second has one but no programmer. The missing file
// is checked first, so the user sees one message at a time.
TEST_F(Link, upgradeCommandNeedsAFileAndProgrammers) {
    app->main.DoFirmwareUpgrade1.click();
    LoadFirmware("V1.1");
    app->main.DoFirmwareUpgrade1.click();
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "Firmware文件没有找到，请确认！");
    EXPECT_EQ(fakes.prompts.shown[1].text, "No Device is Connected!");
}

// The boxes found need not be the first channels; one refused for older firmware is the
// very one an upgrade is for. A port that is not there and a silent box are left alone.
TEST_F(Link, upgradeCommandTakesEveryFoundBoxAndTheOlderOnes) {
    LoadFirmware("V1.1");
    fakes.ports[0].failOpen = true;
    // The names take channels 0 to 3 in order: the first cannot be opened, the second is found,
    // the third is refused as older, and the fourth opens but never answers. A V1.0 box without
    // the marker does not upgrade by itself, but the button includes it.
    Search({"/dev/a", "/dev/b", "/dev/c", "/dev/d"});
    Reply(1, IdentityReply("Tavrel200KCP V1.1", false));
    Reply(2, IdentityReply("Tavrel200KCP V1.0", false));
    app->main.DoFirmwareUpgrade1.click();
    EXPECT_TRUE(fakes.prompts.shown.empty());
    EXPECT_NE(app->channels[0].state, kStateFirmwareUpgrade);
    EXPECT_EQ(app->channels[1].state, kStateFirmwareUpgrade);
    EXPECT_EQ(app->channels[2].state, kStateFirmwareUpgrade);
    EXPECT_NE(app->channels[3].state, kStateFirmwareUpgrade);
}

// Uses a new App on its own fake platform, because the file is read while the form is first shown.
// The folder is passed in, so the test does not depend on where it is run.
TEST_F(Link, startupReadsTheFirmwareFileOfTheWorkingFolder) {
    testing::TempDir dir;
    dir.write("TavrelSCX.FWR", FirmwareFile("V3.0", 0x1000, FirmwareBody(2048)));
    testing::FakePlatform platform;
    App fresh(platform.platform);
    FormShow(fresh, {"/proc/self/tavrel200", {}, dir.path().string()});
    EXPECT_TRUE(fresh.state.firmwareFileValid);
    EXPECT_EQ(fresh.firmware.version, "V3.0");
    EXPECT_TRUE(platform.prompts.shown.empty());
}

// Who has a port open, when the open is refused as busy and no lock file says: another
// program holding the device (here through a link to it) is named; this one never is.
TEST(DevicePortLister, namesTheOtherProgramsWithAPortOpen) {
    testing::TempDir dir;
    dir.write("ttyHeld", "");
    std::filesystem::create_symlink(dir.file("ttyHeld"), dir.file("by-id-held"));
    // Opened without close-on-exec, so the child inherits this descriptor and keeps it across its
    // exec. That is how "sleep" comes to hold a file it never opened itself.
    const int ours = ::open(dir.file("ttyHeld").c_str(), O_RDONLY);
    EXPECT_EQ(ProgramsWithPortOpen(dir.file("by-id-held")), "");
    const pid_t holder = ::fork();
    // In the child, the exec replaces the test program. If it fails, the immediate exit keeps a
    // second copy of the test run from going on.
    if (holder == 0) {
        ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The loop below asks up to 200 times with 10 ms between, about two seconds, which is well
    // within the five seconds the child sleeps.
    std::string named;
    // Until the child has become "sleep", it still goes by this program's name.
    for (int i = 0; i < 200 && named.rfind("sleep", 0) != 0; ++i, ::usleep(10000))
        named = ProgramsWithPortOpen(dir.file("by-id-held"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ours);
    // This process had the file open as well while it was asked, so an exact match also shows that
    // it leaves itself out.
    EXPECT_EQ(named, "sleep (pid " + std::to_string(holder) + ")");
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

TEST(DevicePortLister, listsTheConfiguredPortsOnceSortedAndSkipsLockedOnes) {
    testing::TempDir dir;
    for (const char* name : {"ttyVCP1", "ttyVCP10", "ttyVCP2", "busy0", "pci-0000:00:14.0-usb-0:1:1.0-port0"})
        dir.write(name, "");
    // The same device can now be reached by two of the configured names, and it must be listed
    // once.
    std::filesystem::create_symlink(dir.file("ttyVCP1"), dir.file("alias"));
    // The lock is named after the device's last path part and holds this test's own process
    // number, which is sure to be running. The stream lives in its own block so that the number is
    // written out before the lister reads it.
    const std::string lock = "/tmp/LCK..busy0";
    { std::ofstream(lock) << ::getpid(); }
    // A by-path name keeps its own colons; entries end at a colon before the next path.
    ::setenv("TAVREL200_PORTS", (dir.file("ttyVCP*") + ":" + dir.file("alias") + ":" + dir.file("busy0") + ":" +
                                 dir.file("pci-0000:00:14.0-usb-0:1:1.0-port0")).c_str(), 1);
    DevicePortLister lister;
    // The variable has to be still set at this point; it is removed right after, so that later
    // tests do not see it.
    const std::vector<std::string> ports = lister.listPorts();
    ::unsetenv("TAVREL200_PORTS");
    std::filesystem::remove(lock);
    const std::vector<std::string> expected = {dir.file("alias"), dir.file("pci-0000:00:14.0-usb-0:1:1.0-port0"),
                                               dir.file("ttyVCP10"), dir.file("ttyVCP2")};
    // Compares just the names inside the test's folder, so that other ports in the list cannot
    // disturb the result.
    std::vector<std::string> ours;
    for (const std::string& port : ports)
        if (port.rfind(dir.path().string(), 0) == 0) ours.push_back(port);
    EXPECT_EQ(ours, expected);  // "alias" stands for ttyVCP1, which it resolves to
    // The held one is left out with its reason: which program holds it.
    bool told = false;
    // The reason must also contain the process number from the lock, which tells the user which
    // program to close.
    for (const auto& skipped : lister.skipped())
        told = told || (skipped.path == dir.file("busy0") && skipped.reason.find("held by another program") == 0 &&
                        skipped.reason.find(std::to_string(::getpid())) != std::string::npos);
    EXPECT_TRUE(told);
}

// Ports named on the command line: relative names from the working folder, a name that is
// not there said, a glob that matches nothing passed over, a Qt lock under the device's own
// name holding the link that names it.
TEST(DevicePortLister, takesNamedPortsFromTheWorkingFolderAndSaysWhatItLeavesOut) {
    testing::TempDir dir;
    dir.write("ttyA", "");
    dir.write("ttyB", "");
    std::filesystem::create_symlink(dir.file("ttyB"), dir.file("by-id-b"));
    // The Qt lock name is built from the full path without its first slash, with the others turned
    // into underscores: /tmp/x/ttyB becomes LCK.._tmp_x_ttyB. It names the target, so the lister
    // has to resolve by-id-b before it can find the lock.
    std::string qtName = dir.file("ttyB").substr(1);
    std::replace(qtName.begin(), qtName.end(), '/', '_');
    const std::string lock = "/tmp/LCK.._" + qtName;
    { std::ofstream(lock) << ::getpid() << "\ntavrel200-cli\n"; }
    // The working folder belongs to the whole process. It is put back before the first check,
    // because a failed ASSERT leaves the function at once.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    DevicePortLister lister({"ttyA", "by-id-b", "ttyMissing", "ttyNone*"});
    const std::vector<std::string> ports = lister.listPorts();
    std::filesystem::current_path(before);
    std::filesystem::remove(lock);
    // A relative name comes back as a full path, so it stays usable after the working folder has
    // changed.
    EXPECT_EQ(ports, std::vector<std::string>{dir.file("ttyA")});
    // Guards the indexing below and shows that the glob without a match left no entry. The missing
    // name comes first although by-id-b was named before it, so the entries do not follow the
    // order of the arguments.
    ASSERT_EQ(lister.skipped().size(), 2u);
    EXPECT_EQ(lister.skipped()[0].path, dir.file("ttyMissing"));
    EXPECT_EQ(lister.skipped()[0].reason, "No such file or directory");
    EXPECT_EQ(lister.skipped()[1].path, dir.file("by-id-b"));
    EXPECT_EQ(lister.skipped()[1].reason.rfind("held by another program: ", 0), 0u) << lister.skipped()[1].reason;
}

}  // namespace
}  // namespace tavrel
