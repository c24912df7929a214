#pragma once
// Building what a programmer would send, byte by byte, for tests of the host side.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/frame_codec.h"

namespace tavrel::testing {

using Bytes = std::vector<std::uint8_t>;

// A reply frame (signature, length, payload, FrameCrc), not yet escaped.
inline Bytes ReplyFrameBytes(const Bytes& payload, std::uint8_t b8 = 0, std::uint8_t b9 = 0) {
    Bytes frame(8 + payload.size() + 2, 0);
    frame[0] = 0xA3;
    frame[1] = 0xA5;
    frame[2] = 0x35;
    WriteU16(frame.data() + 6, static_cast<std::uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + 8);
    if (payload.size() > 1 && (b8 || b9)) {
        frame[8] = b8;
        frame[9] = b9;
    }
    const std::size_t crcAt = frame.size() - 2;
    WriteU16(frame.data() + crcAt, FrameCrc(frame.data(), 0, static_cast<std::uint32_t>(crcAt - 1)));
    return frame;
}

inline Bytes StatusReply(std::uint8_t status) { return ReplyFrameBytes({status, 0}); }

// The identity reply: text from byte 28; "JQ" in bytes 8-9 when asked.
inline Bytes IdentityReply(const std::string& text, bool jq = false) {
    Bytes payload(20, 0);  // bytes 8..27
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    if (jq) {
        payload[0] = 'J';
        payload[1] = 'Q';
    }
    return ReplyFrameBytes(payload);
}

// A progress frame with its sum byte.
inline Bytes Progress(std::uint8_t step, std::uint8_t status, std::uint16_t count, std::uint16_t maximum) {
    Bytes frame = {0xFD, step, status, 0, 0, 0, 0, 0};
    WriteU16(frame.data() + 3, count);
    WriteU16(frame.data() + 5, maximum);
    std::uint8_t sum = 0;
    for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame[7] = static_cast<std::uint8_t>(-sum);
    return frame;
}

inline Bytes Wire(const Bytes& frame) {
    Bytes wire(LinkFrame::MaxWireLength(frame.size()));
    wire.resize(EscapeFrame(frame.data(), frame.size(), wire.data()));
    return wire;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Decoded frames found in a stream of host bytes (what a programmer would read).
inline std::vector<Bytes> DecodeStream(const Bytes& stream) {
    std::vector<Bytes> frames;
    std::size_t i = 0;
    while (i < stream.size()) {
        while (i < stream.size() && stream[i] != 0xC0) ++i;
        std::size_t j = i + 1;
        while (j < stream.size() && stream[j] != 0xC0) ++j;
        if (j >= stream.size()) break;
        Bytes raw(stream.begin() + static_cast<std::ptrdiff_t>(i), stream.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        Bytes out(raw.size());
        std::size_t length = 0;
        const std::uint8_t result = DecodeFrame(raw, out, length);
        if (result == kDecodeOk || (result == kDecodeBadFrame && length > 0)) {
            out.resize(length);
            frames.push_back(out);
        }
        i = j + 1;
    }
    return frames;
}

}  // namespace tavrel::testing
