#pragma once
// Byte-level form of everything on the programmers' serial line: the escaped envelope,
// the decoded frame layouts, the 16-bit frame checksum and the decoding result codes.
// Pure functions over caller-owned buffers; nothing here allocates.

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/byte_order.h"
#include "codec/status_codes.h"

namespace tavrel {

// Result codes share the byte space of the programmers' status codes.
inline constexpr std::uint8_t kDecodeOk = 0;
inline constexpr std::uint8_t kDecodeIncomplete = 32;  // no closing 0xC0
inline constexpr std::uint8_t kReplyBadChecksum = kStatusBadChecksum;
inline constexpr std::uint8_t kDecodeBadFrame = kStatusBadPacket;  // bad escape or under 8 bytes

struct LinkFrame {
    static constexpr std::uint8_t kDelimiter = 0xC0;
    static constexpr std::uint8_t kEscape = 0xDB;
    static constexpr std::uint8_t kEscapedDelimiter = 0xDC;
    static constexpr std::uint8_t kEscapedEscape = 0xDD;
    static constexpr std::uint8_t kTrailerByte = 0xFF;
    static constexpr std::size_t kTrailerLength = 5;
    // Worst case: every byte escaped, two delimiters and the trailer.
    static constexpr std::size_t MaxWireLength(std::size_t decoded) { return 2 * decoded + 7; }
};

struct CommandFrame {
    static constexpr std::size_t kCode = 0;
    static constexpr std::size_t kParameter = 1;      // u16
    static constexpr std::size_t kChipModel = 3;      // chip code byte A
    static constexpr std::size_t kChipFamily = 4;     // chip code byte B
    static constexpr std::size_t kChipIndex = 5;      // chip code byte C
    static constexpr std::size_t kPayloadLength = 6;  // u16
    static constexpr std::size_t kPayload = 8;
    static constexpr std::size_t kOverhead = 10;      // header and checksum around the payload
};

struct ReplyFrame {
    static constexpr std::uint8_t kSignature[3] = {0xA3, 0xA5, 0x35};
    static constexpr std::size_t kPayloadLength = 6;  // u16
    static constexpr std::size_t kPayload = 8;        // status byte when the length is <= 2
    static constexpr std::size_t kMinLength = 8;
};

struct ProgressFrame {
    static constexpr std::uint8_t kMarker = 0xFD;
    static constexpr std::size_t kStep = 1;
    static constexpr std::size_t kStatus = 2;
    static constexpr std::size_t kCount = 3;    // u16
    static constexpr std::size_t kMaximum = 5;  // u16
    static constexpr std::size_t kSum = 7;
    static constexpr std::size_t kLength = 8;
};

struct HandshakeFrame {
    static constexpr std::uint8_t kBytes[10] = {0xC0, 0xA3, 0xA5, 0x35, 0xC0,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

// Checksum over the inclusive range [first, last]: one shift per byte, constant 0x4A12.
// Returns 0 without reading when last < first or either index exceeds 24 bits.
std::uint16_t FrameCrc(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last);

// Plain byte sum modulo 65536 over [first, last], with the same guards.
std::uint16_t ByteSum16(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last);

// Writes the wire form of the n decoded bytes (delimiters, escapes, five-byte trailer)
// into out, which holds at least LinkFrame::MaxWireLength(n) bytes. Returns its length.
std::uint16_t EscapeFrame(const std::uint8_t* frame, std::size_t n, std::uint8_t* out);

// Where the next raw frame lies in buffer from `from` on. Bytes before an opening 0xC0
// are skipped and a run of 0xC0 opens once, at its last; the frame closes at the next
// 0xC0. open is buffer.size() when no 0xC0 lies there, close when none follows the opener.
struct RawFrameBounds {
    std::size_t open;
    std::size_t close;
};
RawFrameBounds FindRawFrame(std::span<const std::uint8_t> buffer, std::size_t from);

// Copies the next complete raw frame at or after position (delimiters included) into raw,
// sets rawLength and moves position past its closer; false, touching nothing, when the
// buffer holds no complete frame from there or raw cannot hold it.
bool CutRawFrame(std::span<const std::uint8_t> buffer, std::size_t& position, std::span<std::uint8_t> raw,
                 std::size_t& rawLength);

// What a programmer sends after a frame's closing delimiter, cut as a frame of its own by
// a cut that took that delimiter for an opener: nothing but trailer bytes inside.
bool RawFrameIsTrailerOnly(std::span<const std::uint8_t> raw);

// Decodes one raw frame cut from the receive stream. Reads only `raw` and writes only
// `out`; an `out` shorter than the decoded frame makes the frame bad. On kDecodeOk,
// outLength holds the decoded length.
std::uint8_t DecodeFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> out,
                         std::size_t& outLength);

// Status of a decoded reply: kReplyBadChecksum, 0 for a data reply, else the status byte.
// A reply too short to hold a status is a bad frame.
std::uint8_t CheckReply(const std::uint8_t* frame, std::size_t n);

// Fills the checksum of a command frame whose header and payload are complete; returns
// the decoded frame length (payloadLength + 10).
std::size_t SealCommandFrame(std::uint8_t* frame, std::uint16_t payloadLength);

// A progress report is intact when its first eight bytes sum to 0 modulo 256.
bool ProgressFrameIntact(const std::uint8_t* frame, std::size_t n);

}  // namespace tavrel
