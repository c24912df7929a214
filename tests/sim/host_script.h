#pragma once
// The host's side of the line, written out by hand for the simulator tests: command
// frames as the host builds them, and a listener that keeps everything the box sends.
// Only the core's codec is shared with the simulator; the frame layouts are spelled
// out here so that a layout slip in the simulator shows up as a failing reply.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/command_frames.h"
#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "platform.h"
#include "simulated_port.h"
#include "simulated_programmer.h"

namespace tavrel::sim::testing {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kHandshake(std::begin(HandshakeFrame::kBytes), std::end(HandshakeFrame::kBytes));

// The part the host has selected; defaults are a 32 KB part with its NVM elsewhere.
struct Part {
    std::uint32_t flashStart = 0x08000000;
    std::uint16_t flashKB = 32;
    std::uint32_t nvmStart = 0x08010000;
    std::uint16_t nvmSize = 256;
    std::uint8_t optionLength = 32;
    std::uint8_t snFlags = 0;
};

inline Bytes SettingsBlock(const Part& part) {
    Bytes b(kSettingsBlockSize, 0);
    b[3] = 0x0C;
    b[4] = 0x40;
    b[6] = 0x77;  // the host's random byte
    WriteU32(&b[16], part.flashKB * 1024u);
    WriteU16(&b[20], part.flashKB);
    WriteU16(&b[22], part.flashKB);
    WriteU16(&b[24], 1024);
    WriteU16(&b[26], part.nvmSize);
    b[29] = 1;
    WriteU16(&b[30], static_cast<std::uint16_t>(part.nvmStart));
    b[32] = part.snFlags;
    WriteU32(&b[38], part.flashStart);
    WriteU16(&b[46], static_cast<std::uint16_t>(part.nvmStart >> 16));
    b[60] = part.optionLength;
    return b;
}

// A sealed command frame (decoded form).
inline Bytes Command(std::uint8_t code, std::uint16_t parameter, const Bytes& payload) {
    Bytes f(CommandFrame::kOverhead + payload.size(), 0);
    f[0] = code;
    WriteU16(&f[1], parameter);
    f[3] = 0x0C;
    f[4] = 0x40;
    std::copy(payload.begin(), payload.end(), f.begin() + CommandFrame::kPayload);
    SealCommandFrame(f.data(), static_cast<std::uint16_t>(payload.size()));
    return f;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Chip operation with the blank-check-sized payload: settings block and 144 spare bytes.
inline Bytes ChipOp(std::uint16_t sub, const Part& part) {
    return Command(kCmdChipOperation, sub, Join({SettingsBlock(part), Bytes(144, 0)}));
}
inline Bytes ProgramBlock(std::uint16_t index, const Part& part, const Bytes& data) {
    return Command(kCmdProgramBlock, index, Join({SettingsBlock(part), data}));
}
inline Bytes NvmWriteBlock(std::uint16_t index, const Part& part, const Bytes& data) {
    return Command(kCmdNvmWriteBlock, index, Join({SettingsBlock(part), data}));
}
inline Bytes ReadBlock(std::uint8_t code, std::uint16_t index, const Part& part) {
    return Command(code, index, Join({SettingsBlock(part), Bytes(144, 0)}));
}
inline Bytes OptionWrite(const Part& part, const Bytes& options) {
    return Command(kCmdChipOperation, kOpWriteOption, Join({SettingsBlock(part), options}));
}
inline Bytes MemoryRead(const Part& part, std::uint32_t address, std::uint16_t length) {
    Bytes block = SettingsBlock(part);
    WriteU32(&block[48], address);
    WriteU16(&block[52], length);
    return Command(kCmdChipOperation, kOpReadMemory, block);
}
inline Bytes Restart() {
    Bytes f = {kCmdRestart, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00, 0, 0};
    WriteU16(&f[10], FrameCrc(f.data(), 0, 9));
    return f;
}

struct SerialSettings {
    bool enabled = false;
    bool bigEndian = true;
    std::uint16_t increment = 1;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    bool countLimitOn = false;
    std::uint32_t countLimit = 0;
};

// The 512-byte stand-alone record with its CRC and byte sum.
inline Bytes OfflineRecord(Part part, const SerialSettings& sn = {}) {
    if (sn.bigEndian) part.snFlags |= 0x20;
    Bytes r(kOfflineRecordSize, 0);
    r[0] = 'Z', r[1] = 'W', r[2] = 'L', r[3] = 'P';
    const Bytes settings = SettingsBlock(part);
    std::copy(settings.begin(), settings.end(), r.begin() + 4);
    WriteU16(&r[14], 0x1234);  // the record's random block word
    r[68] = sn.enabled ? 0x0F : 0;
    r[69] = 4;
    WriteU16(&r[70], sn.increment);
    WriteU32(&r[72], sn.address);
    WriteU32(&r[76], sn.value);
    r[84] = sn.countLimitOn ? 0x0F : 0;
    WriteU32(&r[86], sn.countLimit);
    std::fill(r.begin() + 112, r.begin() + 240, 0xFF);
    const std::string name = "CPT2816QN24-A1";
    std::copy(name.begin(), name.end(), r.begin() + 240);
    r[256] = '?';
    for (int i = 0; i < 64; ++i) r[304 + i] = static_cast<std::uint8_t>(i * 3);
    WriteU16(&r[508], FrameCrc(r.data(), 0, 507));
    WriteU16(&r[510], ByteSum16(r.data(), 0, 509));
    return r;
}

inline Bytes ConfigDownload(const Bytes& record) {
    Bytes payload = Join({record, record});
    ScrambleConfigPayload(payload.data(), payload.size(), 0);
    return Command(kCmdConfigDownload, 0, payload);
}

inline Bytes Wire(const Bytes& frame) {
    Bytes out(LinkFrame::MaxWireLength(frame.size()));
    out.resize(EscapeFrame(frame.data(), frame.size(), out.data()));
    return out;
}

// Every frame in a received stream, decoded; a run of 0xC0 opens a frame once, and
// bytes outside a pair are skipped, as the host's receive path does.
inline std::vector<Bytes> DecodeStream(const Bytes& stream) {
    std::vector<Bytes> frames;
    std::size_t i = 0;
    for (;;) {
        while (i < stream.size() && stream[i] != LinkFrame::kDelimiter) ++i;
        while (i + 1 < stream.size() && stream[i + 1] == LinkFrame::kDelimiter) ++i;
        if (i + 1 >= stream.size()) break;
        std::size_t close = i + 1;
        while (close < stream.size() && stream[close] != LinkFrame::kDelimiter) ++close;
        if (close == stream.size()) break;
        Bytes out(8192);
        std::size_t n = 0;
        const std::span<const std::uint8_t> raw(stream.data() + i, close + 1 - i);
        EXPECT_EQ(DecodeFrame(raw, out, n), kDecodeOk);
        out.resize(n);
        frames.push_back(out);
        i = close + 1;
    }
    return frames;
}

inline bool IsProgress(const Bytes& frame) { return !frame.empty() && frame[0] == ProgressFrame::kMarker; }

inline Bytes ReplyData(const Bytes& reply) {
    return Bytes(reply.begin() + ReplyFrame::kPayload, reply.end() - 2);
}

class RecordingListener final : public SerialPortListener {
public:
    Bytes received;
    std::vector<std::size_t> eventSizes;
    int errors = 0;
    int hangups = 0;

    void onPortData(const std::uint8_t* bytes, std::size_t count) override {
        received.insert(received.end(), bytes, bytes + count);
        eventSizes.push_back(count);
    }
    void onPortError(int) override { ++errors; }
    void onPortHangup() override { ++hangups; }

    // The frames received since the last call.
    std::vector<Bytes> takeFrames() {
        std::vector<Bytes> frames = DecodeStream(received);
        received.clear();
        return frames;
    }
};

// One box on an open in-process line.
class HostLine {
public:
    explicit HostLine(ProgrammerConfig config = {}) : box(std::move(config)), port(box, "/dev/ttyVCP0") {
        port.setListener(&listener);
        EXPECT_TRUE(port.open("/dev/ttyVCP0"));
    }

    // Command frames go escaped; the handshake goes as it stands.
    void send(const Bytes& frame) {
        const Bytes wire = frame == kHandshake ? frame : Wire(frame);
        ASSERT_TRUE(port.write(wire.data(), wire.size()));
    }
    void sendRaw(const Bytes& bytes) { ASSERT_TRUE(port.write(bytes.data(), bytes.size())); }
    // For lines that may refuse a write: whether it went out.
    bool trySend(const Bytes& frame) {
        const Bytes wire = Wire(frame);
        return port.write(wire.data(), wire.size());
    }

    // Sends one command and returns the one reply it brings (progress reports aside).
    Bytes exchange(const Bytes& frame) {
        send(frame);
        port.pump();
        std::vector<Bytes> replies;
        for (Bytes& f : listener.takeFrames())
            if (!IsProgress(f)) replies.push_back(std::move(f));
        EXPECT_EQ(replies.size(), 1u) << "command 0x" << std::hex << int(frame[0]);
        return replies.empty() ? Bytes() : replies.front();
    }
    // The status the host's CheckReply makes of the reply.
    int status(const Bytes& frame) {
        const Bytes reply = exchange(frame);
        return reply.size() < ReplyFrame::kMinLength ? -1 : CheckReply(reply.data(), reply.size());
    }
    // The data of a data reply; fails the test for a status reply or a bad checksum.
    Bytes data(const Bytes& frame) {
        const Bytes reply = exchange(frame);
        if (reply.size() < ReplyFrame::kPayload + 3) {
            ADD_FAILURE() << "no data reply";
            return {};
        }
        EXPECT_EQ(CheckReply(reply.data(), reply.size()), 0);
        EXPECT_GT(ReadU16(&reply[ReplyFrame::kPayloadLength]), 2);
        return ReplyData(reply);
    }

    SimulatedProgrammer box;
    SimulatedPort port;
    RecordingListener listener;
};

inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

}  // namespace tavrel::sim::testing
