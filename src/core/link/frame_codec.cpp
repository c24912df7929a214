/*
 * Builds and checks the bytes exchanged with a programmer. A command is sealed with its length and
 * CRC first and then escaped into wire form; a reply goes the other way, through DecodeFrame,
 * which finds and unescapes it, and then CheckReply for its CRC and status. The functions keep no
 * state, and those that write through a bare pointer rely on the caller for a large enough buffer.
 */
#include "link/frame_codec.h"

namespace tavrel {
namespace {

constexpr std::uint32_t kMaxIndex = 0xFFFFFF;

bool RangeUsable(std::uint32_t first, std::uint32_t last) {
    return first <= kMaxIndex && last <= kMaxIndex && last >= first;
}

}  // namespace

// Both ends of the range are included. Each step shifts the sum right, XORs in the next byte, and
// XORs 0x4A12 when the bit shifted out was 1: bytes 01 02 give 0x0001, then 0x0002 ^ 0x4A12 =
// 0x4A10.
std::uint16_t FrameCrc(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last) {
    if (!RangeUsable(first, last)) return 0;
    std::uint16_t crc = 0;
    for (std::uint32_t i = first; i <= last; ++i) {
        const bool carry = crc & 1u;
        crc = static_cast<std::uint16_t>((crc >> 1) ^ buffer[i]);
        if (carry) crc ^= 0x4A12;
    }
    return crc;
}

std::uint16_t ByteSum16(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last) {
    if (!RangeUsable(first, last)) return 0;
    std::uint16_t sum = 0;
    for (std::uint32_t i = first; i <= last; ++i) sum = static_cast<std::uint16_t>(sum + buffer[i]);
    return sum;
}

// A frame made only of delimiter and escape bytes doubles in size, so `out` needs room for 2n
// bytes plus two delimiters and the trailer.
std::uint16_t EscapeFrame(const std::uint8_t* frame, std::size_t n, std::uint8_t* out) {
    std::size_t p = 0;
    out[p++] = LinkFrame::kDelimiter;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = frame[i];
        if (b == LinkFrame::kDelimiter) {
            out[p++] = LinkFrame::kEscape;
            out[p++] = LinkFrame::kEscapedDelimiter;
        } else if (b == LinkFrame::kEscape) {
            out[p++] = LinkFrame::kEscape;
            out[p++] = LinkFrame::kEscapedEscape;
        } else {
            out[p++] = b;
        }
    }
    out[p++] = LinkFrame::kDelimiter;
    for (std::size_t i = 0; i < LinkFrame::kTrailerLength; ++i) out[p++] = LinkFrame::kTrailerByte;
    return static_cast<std::uint16_t>(p);
}

std::uint8_t DecodeFrame(std::span<const std::uint8_t> raw, std::span<std::uint8_t> out,
                         std::size_t& outLength) {
    outLength = 0;
    std::size_t i = 0;
    while (i < raw.size() && raw[i] != LinkFrame::kDelimiter) ++i;
    if (i < raw.size()) ++i;  // past the opener
    if (i < raw.size() && raw[i] == LinkFrame::kDelimiter) ++i;  // a doubled opener
    if (i >= raw.size()) return kDecodeIncomplete;

    std::size_t written = 0;
    bool escaped = false;
    for (; i < raw.size(); ++i) {
        const std::uint8_t b = raw[i];
        // Tested before the escape state: inside a frame the delimiter travels only in escaped
        // form, so a bare one ends it.
        if (b == LinkFrame::kDelimiter) {
            outLength = written;
            return written < ReplyFrame::kMinLength ? kDecodeBadFrame : kDecodeOk;
        }
        std::uint8_t decoded;
        if (escaped) {
            if (b == LinkFrame::kEscapedDelimiter) decoded = LinkFrame::kDelimiter;
            else if (b == LinkFrame::kEscapedEscape) decoded = LinkFrame::kEscape;
            else return kDecodeBadFrame;
            escaped = false;
        } else if (b == LinkFrame::kEscape) {
            escaped = true;
            continue;
        } else {
            decoded = b;
        }
        // Checked before the write, so a frame that fills `out` exactly still decodes.
        if (written == out.size()) return kDecodeBadFrame;
        out[written++] = decoded;
    }
    return kDecodeIncomplete;
}

std::uint8_t CheckReply(const std::uint8_t* frame, std::size_t n) {
    if (n < ReplyFrame::kMinLength) return kDecodeBadFrame;
    // The last two bytes hold the CRC, so the last covered index is n - 3: a 10-byte frame is
    // summed over 0..7 and compared with bytes 8..9.
    const std::uint16_t expected = FrameCrc(frame, 0, static_cast<std::uint32_t>(n - 3));
    if (expected != ReadU16(frame + n - 2)) return kReplyBadChecksum;
    if (ReadU16(frame + ReplyFrame::kPayloadLength) > 2) return 0;
    // An 8-byte frame has its checksum where the status byte would be.
    if (n <= ReplyFrame::kPayload) return kDecodeBadFrame;
    return frame[ReplyFrame::kPayload];
}

std::size_t SealCommandFrame(std::uint8_t* frame, std::uint16_t payloadLength) {
    WriteU16(frame + CommandFrame::kPayloadLength, payloadLength);
    const std::size_t crcAt = CommandFrame::kPayload + payloadLength;
    // Comes after the length is written, since the CRC covers byte 0 up to the last payload byte.
    WriteU16(frame + crcAt, FrameCrc(frame, 0, static_cast<std::uint32_t>(crcAt - 1)));
    return crcAt + 2;
}

bool ProgressFrameIntact(const std::uint8_t* frame, std::size_t n) {
    if (n < ProgressFrame::kLength) return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < ProgressFrame::kLength; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum == 0;
}

}  // namespace tavrel
