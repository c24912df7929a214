/*
 * Builds and takes apart the frames of the serial line. Outgoing, a command is sealed first and
 * escaped second, because the checksum covers the unescaped bytes. Incoming, a raw frame is cut
 * from the receive buffer by its delimiters, decoded to plain bytes, and then checked as a reply
 * or a progress report. No state is kept between calls: the caller holds the buffers and the read
 * position.
 */
#include "codec/frame_codec.h"

#include <algorithm>
#include <cstring>

namespace tavrel {
namespace {

// The limit also catches a last index that wrapped below zero, and keeps the loops over an
// inclusive range from running past the largest 32-bit value.
constexpr std::uint32_t kMaxIndex = 0xFFFFFF;

bool RangeUsable(std::uint32_t first, std::uint32_t last) {
    return first <= kMaxIndex && last <= kMaxIndex && last >= first;
}

// The frame checksum takes a byte at a time: shift right, add the byte, fold the bit
// shifted out back in. That is linear, so eight steps at once are the sum of table
// lookups: one per byte by its distance from the end, two for the checksum so far.
constexpr std::uint16_t kCrcFeedback = 0x4A12;

// For example 2 becomes 1, while 3 loses a set bit and becomes 1 ^ 0x4A12 = 0x4A13.
constexpr std::uint16_t ShiftOnce(std::uint16_t crc) {
    return static_cast<std::uint16_t>((crc >> 1) ^ ((crc & 1u) ? kCrcFeedback : 0u));
}

constexpr std::uint16_t Shift(std::uint16_t crc, int times) {
    for (int i = 0; i < times; ++i) crc = ShiftOnce(crc);
    return crc;
}

struct CrcTables {
    std::uint16_t byte[8][256]{};  // byte[j][b]: byte b, j bytes from the start of eight
    std::uint16_t low[256]{};      // the checksum's low byte after eight steps
    std::uint16_t high[256]{};     // its high byte after eight steps
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tables;
    for (int v = 0; v < 256; ++v) {
        // Byte j enters after its own step's shift, so only the 7 - j later steps move it: the
        // first byte is shifted seven times, the last not at all.
        for (int j = 0; j < 8; ++j) tables.byte[j][v] = Shift(static_cast<std::uint16_t>(v), 7 - j);
        tables.low[v] = Shift(static_cast<std::uint16_t>(v), 8);
        tables.high[v] = Shift(static_cast<std::uint16_t>(v << 8), 8);
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

// Whether eight bytes hold a delimiter or an escape: most of a block holds neither, and is
// then copied eight bytes at a time.
bool HoldsFramingByte(const std::uint8_t* eight) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::uint64_t word;
    std::memcpy(&word, eight, sizeof word);
    auto holds = [&](std::uint8_t value) {
        // Bytes equal to the value become zero here, and the test below is nonzero exactly when
        // some byte is zero. A borrow can also mark a byte above a real zero, which does no harm
        // since only the presence of a match is asked for, not its place.
        const std::uint64_t x = word ^ (kOnes * value);
        return ((x - kOnes) & ~x & kHighBits) != 0;
    };
    return holds(LinkFrame::kDelimiter) || holds(LinkFrame::kEscape);
}

}  // namespace

std::uint16_t FrameCrc(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last) {
    if (!RangeUsable(first, last)) return 0;
    const CrcTables& t = kCrcTables;
    std::uint16_t crc = 0;
    std::uint32_t i = first;
    // Runs while eight bytes remain. The first test must come first: once the range is used up, i
    // is last + 1 and the unsigned difference would wrap. For 0 to 9 this takes bytes 0 to 7 and
    // leaves two to the loop below.
    for (; i <= last && last - i >= 7; i += 8) {
        const std::uint8_t* p = buffer + i;
        crc = static_cast<std::uint16_t>(t.low[crc & 0xFFu] ^ t.high[crc >> 8] ^ t.byte[0][p[0]] ^ t.byte[1][p[1]] ^
                                         t.byte[2][p[2]] ^ t.byte[3][p[3]] ^ t.byte[4][p[4]] ^ t.byte[5][p[5]] ^
                                         t.byte[6][p[6]] ^ t.byte[7][p[7]]);
    }
    for (; i <= last; ++i) crc = static_cast<std::uint16_t>(ShiftOnce(crc) ^ buffer[i]);
    return crc;
}

std::uint16_t ByteSum16(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last) {
    if (!RangeUsable(first, last)) return 0;
    std::uint16_t sum = 0;
    for (std::uint32_t i = first; i <= last; ++i) sum = static_cast<std::uint16_t>(sum + buffer[i]);
    return sum;
}

// The two bytes C0 01 become C0 DB DC 01 C0 and five FF, ten in all. The length is returned in 16
// bits, so n up to 32764 fits even when every byte is escaped.
std::uint16_t EscapeFrame(const std::uint8_t* frame, std::size_t n, std::uint8_t* out) {
    std::size_t p = 0;
    out[p++] = LinkFrame::kDelimiter;
    for (std::size_t i = 0; i < n; ++i) {
        if (n - i >= 8 && !HoldsFramingByte(frame + i)) {
            std::memcpy(out + p, frame + i, 8);
            p += 8;
            // The loop's own increment adds the eighth.
            i += 7;
            continue;
        }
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

RawFrameBounds FindRawFrame(std::span<const std::uint8_t> buffer, std::size_t from) {
    const std::uint8_t* bytes = buffer.data();
    const std::size_t end = buffer.size();
    // A frame arrives in many pieces and is looked for after each: memchr keeps the
    // repeated search over its first pieces cheap.
    auto nextDelimiter = [&](std::size_t at) {
        if (at >= end) return end;
        const void* found = std::memchr(bytes + at, LinkFrame::kDelimiter, end - at);
        return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes) : end;
    };
    // In C0 C0 01 C0 the opener is index 1 and the closer index 3. Skipping the run means a cut
    // frame has at least one byte between its delimiters.
    std::size_t open = nextDelimiter(from);
    while (open + 1 < end && bytes[open + 1] == LinkFrame::kDelimiter) ++open;
    return {open, nextDelimiter(open + 1)};
}

bool CutRawFrame(std::span<const std::uint8_t> buffer, std::size_t& position, std::span<std::uint8_t> raw,
                 std::size_t& rawLength) {
    const RawFrameBounds bounds = FindRawFrame(buffer, position);
    // Also covers a buffer without an opener, where both bounds equal its size. The caller gets
    // the same false for an unfinished frame and for one too long for raw.
    if (bounds.close >= buffer.size()) return false;
    const std::size_t length = bounds.close - bounds.open + 1;
    if (length > raw.size()) return false;
    std::memcpy(raw.data(), buffer.data() + bounds.open, length);
    rawLength = length;
    position = bounds.close + 1;
    return true;
}

bool RawFrameIsTrailerOnly(std::span<const std::uint8_t> raw) {
    // Needs at least the two delimiters in raw, as both ends are dropped unseen; a frame from
    // CutRawFrame has them.
    const auto body = raw.subspan(1);
    return std::all_of(body.begin(), body.end() - 1, [](std::uint8_t b) { return b == LinkFrame::kTrailerByte; });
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
        // The block copy must wait while an escape is pending, since the next byte then stands for
        // another. Blocks holding a delimiter or escape go byte by byte, so the closer is always
        // met below.
        if (!escaped && raw.size() - i >= 8 && out.size() - written >= 8 && !HoldsFramingByte(&raw[i])) {
            std::memcpy(&out[written], &raw[i], 8);
            written += 8;
            i += 7;
            continue;
        }
        const std::uint8_t b = raw[i];
        if (b == LinkFrame::kDelimiter) {
            // A frame under the minimum also reports its length, though the result is bad; the
            // other failures leave it 0.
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
        // Tested only when another byte has to be stored, so a frame that fills out exactly still
        // reaches its closer and passes.
        if (written == out.size()) return kDecodeBadFrame;
        out[written++] = decoded;
    }
    return kDecodeIncomplete;
}

std::uint8_t CheckReply(const std::uint8_t* frame, std::size_t n) {
    if (n < ReplyFrame::kMinLength) return kDecodeBadFrame;
    // The checksum is the last two bytes and covers all before them: in an 11-byte reply it spans
    // 0 to 8, status byte included. It is compared before any field is read, so a damaged frame
    // does not pass for a status.
    const std::uint16_t expected = FrameCrc(frame, 0, static_cast<std::uint32_t>(n - 3));
    if (expected != ReadU16(frame + n - 2)) return kReplyBadChecksum;
    if (ReadU16(frame + ReplyFrame::kPayloadLength) > 2) return 0;
    // An 8-byte frame has its checksum where the status byte would be.
    if (n <= ReplyFrame::kPayload) return kDecodeBadFrame;
    return frame[ReplyFrame::kPayload];
}

std::size_t SealCommandFrame(std::uint8_t* frame, std::uint16_t payloadLength) {
    // The length field lies inside the checksummed range, so it must be written first. With no
    // payload the checksum covers bytes 0 to 7 and lands at 8, giving a length of 10; frame must
    // have room for those two bytes.
    WriteU16(frame + CommandFrame::kPayloadLength, payloadLength);
    const std::size_t crcAt = CommandFrame::kPayload + payloadLength;
    WriteU16(frame + crcAt, FrameCrc(frame, 0, static_cast<std::uint32_t>(crcAt - 1)));
    return crcAt + 2;
}

bool ProgressFrameIntact(const std::uint8_t* frame, std::size_t n) {
    if (n < ProgressFrame::kLength) return false;
    std::uint8_t sum = 0;
    // Bytes after the eighth are ignored. If the first seven sum to 0x1D modulo 256, the last must
    // be 0xE3.
    for (std::size_t i = 0; i < ProgressFrame::kLength; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum == 0;
}

}  // namespace tavrel
