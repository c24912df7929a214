/*
 * Pins down the serial frame format from both ends: checksums, escaping and sealing on the way
 * out, cutting, decoding and status checks on the way in. The fast FrameCrc is held against a slow
 * bytewise model, and the reply tests then build their frames with FrameCrc itself, so they lean
 * on those checksum tests. EscapeFrame and DecodeFrame are also run back to back on pseudo-random
 * blocks. CutRawFrame is tested separately, on a stream given whole and then byte by byte.
 */
#include "codec/frame_codec.h"

#include <gtest/gtest.h>

#include <array>

#include <random>
#include <vector>

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Eight bytes is the shortest content DecodeFrame accepts, as the seven-byte case below shows, and
// none of these needs escaping.
const Bytes kEight = {1, 2, 3, 4, 5, 6, 7, 8};

// A reply with the given payload, sealed as a programmer seals it.
Bytes Reply(const Bytes& payload) {
    Bytes frame = {0xA3, 0xA5, 0x35, 0, 0, 0};
    // The payload length goes in low byte first at offsets 6 and 7, so the payload starts at
    // offset 8. A three-byte payload gives 8 + 3 + 2 = 13 bytes.
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // FrameCrc takes an inclusive last index, hence size() - 1. It has to run before the checksum
    // bytes are appended, as they are not covered.
    const std::uint16_t crc = FrameCrc(frame.data(), 0, static_cast<std::uint32_t>(frame.size() - 1));
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// The checksum as the protocol defines it, a byte at a time: the fast one must agree at
// every length and starting point.
std::uint16_t BytewiseCrc(const std::uint8_t* buffer, std::uint32_t first, std::uint32_t last) {
    std::uint16_t crc = 0;
    for (std::uint32_t i = first; i <= last; ++i) {
        // The low bit must be saved before the shift drops it, since it decides whether 0x4A12 is
        // mixed in after the new byte.
        const bool carry = crc & 1u;
        crc = static_cast<std::uint16_t>((crc >> 1) ^ buffer[i]);
        if (carry) crc ^= 0x4A12;
    }
    return crc;
}

TEST(FrameCrc, agreesWithTheBytewiseDefinition) {
    Bytes data(4200);
    std::uint32_t seed = 12345;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    for (auto& b : data) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // Starts on both sides of 8, combined with lengths 1 to 39, exercise short runs at different
    // alignments; the 4173-byte run below covers a long one.
    for (std::uint32_t first : {0u, 1u, 3u, 7u, 8u, 9u})
        for (std::uint32_t length = 1; length < 40; ++length)
            ASSERT_EQ(FrameCrc(data.data(), first, first + length - 1), BytewiseCrc(data.data(), first, first + length - 1))
                << first << "+" << length;
    EXPECT_EQ(FrameCrc(data.data(), 5, 4177), BytewiseCrc(data.data(), 5, 4177));
}

TEST(FrameCrc, knownValuesAndGuards) {
    const Bytes abc = {'a', 'b', 'c'};
    // By the bytewise rule: 'a' gives 0x0061; its low bit is set, so 'b' gives 0x30 ^ 0x62 ^
    // 0x4A12 = 0x4A40; then 'c' gives 0x2520 ^ 0x63 = 0x2543.
    EXPECT_EQ(FrameCrc(abc.data(), 0, 2), 0x2543);
    // The checksum starts at 0 with nothing to carry, so a single byte is its own checksum.
    for (int b : {0x00, 0x01, 0x7F, 0xC0, 0xFF}) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(FrameCrc(&byte, 0, 0), b);
    }
    const Bytes zeros(300, 0);
    EXPECT_EQ(FrameCrc(zeros.data(), 0, 299), 0);
    // The guards return 0 without touching the (null) buffer.
    EXPECT_EQ(FrameCrc(nullptr, 5, 4), 0);
    // A range reaching index 0x1000000 also yields 0, whether first is already there or only last
    // is.
    EXPECT_EQ(FrameCrc(nullptr, 0x1000000, 0x1000001), 0);
    EXPECT_EQ(FrameCrc(nullptr, 0, 0x1000000), 0);
    EXPECT_EQ(ByteSum16(nullptr, 5, 4), 0);
    EXPECT_EQ(ByteSum16(nullptr, 0x1000000, 0x1000001), 0);
    EXPECT_EQ(ByteSum16(nullptr, 0, 0x1000000), 0);
}

TEST(ByteSum16, wrapsAt65536) {
    const Bytes ones(300, 0xFF);
    // 300 * 255 is 76500, which wraps to 10964.
    EXPECT_EQ(ByteSum16(ones.data(), 0, 299), (300 * 255) % 65536);
    EXPECT_EQ(ByteSum16(ones.data(), 10, 10), 0xFF);
}

TEST(EscapeFrame, lengthsAndEscapes) {
    Bytes out(LinkFrame::MaxWireLength(64));
    const Bytes plain(64, 0x41);
    // The fixed cost of 7 is an opening and a closing 0xC0 plus five 0xFF bytes after the closer.
    EXPECT_EQ(EscapeFrame(plain.data(), plain.size(), out.data()), 64 + 7);

    const Bytes delimiters(64, 0xC0);
    EXPECT_EQ(EscapeFrame(delimiters.data(), delimiters.size(), out.data()), 2 * 64 + 7);

    // 0xC0 becomes DB DC, 0xDB becomes DB DD and 0x00 passes unchanged, so 5 content bytes plus 7
    // make 12.
    const Bytes mixed = {0xC0, 0xDB, 0x00};
    const std::uint16_t n = EscapeFrame(mixed.data(), mixed.size(), out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n),
              (Bytes{0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0x00, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// For a bad frame, an empty decoded also demands a reported length of 0; a filled one, as in the
// seven-byte case, leaves the length unchecked.
struct DecodeCase {
    const char* name;
    Bytes raw;
    std::uint8_t result;
    Bytes decoded;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DecodeCase's namespace;
// failures then print the case name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeFrameCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFrameCases, decodesAsSpecified) {
    const DecodeCase& c = GetParam();
    // Exactly sized buffers, so a read or write past them shows under the sanitizers.
    std::vector<std::uint8_t> raw(c.raw);
    std::vector<std::uint8_t> out(raw.size());
    // Starts at a nonzero value so that a length of 0 can only come from DecodeFrame.
    std::size_t outLength = 99;
    EXPECT_EQ(DecodeFrame(raw, out, outLength), c.result);
    if (c.result == kDecodeOk) {
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outLength), c.decoded);
    } else if (c.result == kDecodeBadFrame && c.decoded.empty()) {
        EXPECT_EQ(outLength, 0u);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FrameCodec, DecodeFrameCases,
    ::testing::Values(
        DecodeCase{"plain", Concat({{0xC0}, kEight, {0xC0}}), kDecodeOk, kEight},
        DecodeCase{"doubledOpenerSkipped", Concat({{0xC0, 0xC0}, kEight, {0xC0}}), kDecodeOk, kEight},
        DecodeCase{"leadingGarbageIgnored", Concat({{0x11, 0x22, 0xC0}, kEight, {0xC0, 0xFF}}), kDecodeOk, kEight},
        DecodeCase{"escapesDecoded", Concat({{0xC0, 0xDB, 0xDC, 0xDB, 0xDD}, kEight, {0xC0}}), kDecodeOk,
                   Concat({{0xC0, 0xDB}, kEight})},
        DecodeCase{"escapeBeforeCloserDropped", Concat({{0xC0}, kEight, {0xDB, 0xC0}}), kDecodeOk, kEight},
        DecodeCase{"badEscapeReturns42", Concat({{0xC0}, kEight, {0xDB, 0x41, 0xC0}}), kDecodeBadFrame, {}},
        DecodeCase{"sevenBytesReturns42", {0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0}, kDecodeBadFrame, {1, 2, 3, 4, 5, 6, 7}},
        DecodeCase{"noCloserReturns32", Concat({{0xC0}, kEight}), kDecodeIncomplete, {}},
        DecodeCase{"openerOnlyReturns32", {0xC0}, kDecodeIncomplete, {}},
        DecodeCase{"doubledOpenerOnlyReturns32", {0xC0, 0xC0}, kDecodeIncomplete, {}},
        DecodeCase{"noDelimiterReturns32", {1, 2, 3}, kDecodeIncomplete, {}},
        DecodeCase{"emptyReturns32", {}, kDecodeIncomplete, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeFrame, outputShorterThanFrameIsBadFrameWithoutOverrun) {
    const Bytes raw = Concat({{0xC0}, kEight, kEight, {0xC0}});
    Bytes out(12);
    std::size_t outLength = 0;
    EXPECT_EQ(DecodeFrame(raw, out, outLength), kDecodeBadFrame);
    EXPECT_EQ(outLength, 0u);
}

TEST(DecodeFrame, roundTripsEscapeFrameOfRandomBlocks) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 50; ++trial) {
        // Sizes run from 8, the shortest valid frame, to 8 + 49 * 83 = 4075 bytes.
        Bytes frame(8 + trial * 83);
        // Dense, sparse and no framing bytes, so that long runs without any occur too.
        const int framingIn256 = std::array{64, 4, 0}[trial % 3];
        for (auto& b : frame) {
            const int pick = byte(rng);
            // The 0x7F mask keeps ordinary bytes below both 0xC0 and 0xDB, so a threshold of 0
            // really gives a block without framing bytes.
            b = static_cast<std::uint8_t>(pick < framingIn256 ? (pick % 2 ? 0xC0 : 0xDB) : byte(rng) & 0x7F);
        }
        Bytes wire(LinkFrame::MaxWireLength(frame.size()));
        // The buffer is sized for the worst case first, then cut to the length actually written.
        wire.resize(EscapeFrame(frame.data(), frame.size(), wire.data()));
        Bytes out(wire.size());
        std::size_t outLength = 0;
        ASSERT_EQ(DecodeFrame(wire, out, outLength), kDecodeOk);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outLength), frame);
    }
}

TEST(CheckReply, statusDataAndChecksum) {
    const Bytes data = Reply({0x07, 0x01, 0x02});  // L = 3: a data reply
    EXPECT_EQ(CheckReply(data.data(), data.size()), 0);

    const Bytes status = Reply({0x47, 0x00});  // L = 2: byte 8 is the status
    EXPECT_EQ(CheckReply(status.data(), status.size()), 0x47);

    Bytes flipped = data;
    // Changes a payload byte after sealing, so the stored checksum no longer fits.
    flipped[9] ^= 0x10;
    EXPECT_EQ(CheckReply(flipped.data(), flipped.size()), kReplyBadChecksum);
}

TEST(CheckReply, framesTooShortForAStatusAreBad) {
    // Eight zero bytes carry a valid checksum (0) in the length field and no status byte.
    const Bytes eight(8, 0);
    EXPECT_EQ(CheckReply(eight.data(), eight.size()), kDecodeBadFrame);
    const Bytes seven(7, 0);
    EXPECT_EQ(CheckReply(seven.data(), seven.size()), kDecodeBadFrame);
}

// The 14 bytes are 8 of header, 4 of payload and 2 of checksum. Sealing fills in the length at
// offset 6, which the checksum covers, so the length must be written first.
TEST(SealCommandFrame, checksumCoversHeaderAndPayload) {
    Bytes frame(10 + 4, 0);
    frame[CommandFrame::kCode] = 0x93;
    WriteU16(frame.data() + CommandFrame::kParameter, 5);
    frame[CommandFrame::kChipModel] = 0x0C;
    // A delimiter value in the payload shows that sealing doesn't escape: the result stays 14
    // bytes.
    frame[8] = 0xC0;
    EXPECT_EQ(SealCommandFrame(frame.data(), 4), 14u);
    EXPECT_EQ(ReadU16(frame.data() + 6), 4);
    EXPECT_EQ(ReadU16(frame.data() + 12), FrameCrc(frame.data(), 0, 11));
}

TEST(ProgressFrame, intactOnlyWhenEightBytesSumToZero) {
    Bytes frame = {0xFD, 0x03, 0x06, 0x10, 0x00, 0x20, 0x00, 0};
    std::uint8_t sum = 0;
    for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    // The first seven bytes add up to 310, or 0x36 in eight bits, so the last becomes 0xCA and the
    // total wraps to 0.
    frame[7] = static_cast<std::uint8_t>(-sum);
    EXPECT_TRUE(ProgressFrameIntact(frame.data(), frame.size()));
    frame[7] ^= 1;
    EXPECT_FALSE(ProgressFrameIntact(frame.data(), frame.size()));
    EXPECT_FALSE(ProgressFrameIntact(frame.data(), 7));
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// Cuts every complete frame of the buffer from position on, as the receive path does.
std::vector<Bytes> CutAll(const Bytes& buffer, std::size_t& position) {
    // position is carried from one cut to the next and handed back to the caller, who can resume
    // there once more bytes arrive.
    std::vector<Bytes> frames;
    std::array<std::uint8_t, 64> raw{};
    std::size_t length = 0;
    while (CutRawFrame(buffer, position, raw, length)) frames.emplace_back(raw.begin(), raw.begin() + length);
    return frames;
}

TEST(CutRawFrame, ByteByByteCutsWhatTheWholeStreamCuts) {
    // The doubled 0xC0 counts as one opener, and the closer at index 6 is used up, so the 0xFF
    // bytes after it are not taken for a frame.
    const Bytes stream = {0x01, 0x02, 0xC0, 0xC0, 0x11, 0x12, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xC0, 0x21, 0x22, 0x23, 0xC0, 0x33, 0xC0, 0x44};
    const std::vector<Bytes> expected = {{0xC0, 0x11, 0x12, 0xC0}, {0xC0, 0x21, 0x22, 0x23, 0xC0}};
    std::size_t position = 0;
    EXPECT_EQ(CutAll(stream, position), expected);
    // 17 is just past the closer at index 16; the stray 0x33 is not skipped until another frame
    // completes.
    EXPECT_EQ(position, 17u);  // the frame that opens at the last 0xC0 waits for its closer

    Bytes growing;
    std::size_t growingPosition = 0;
    std::vector<Bytes> cut;
    for (std::uint8_t b : stream) {
        // Bytes are only appended, never removed from the front, so growingPosition stays a valid
        // index between rounds.
        growing.push_back(b);
        for (Bytes& frame : CutAll(growing, growingPosition)) cut.push_back(std::move(frame));
    }
    EXPECT_EQ(cut, expected);
    EXPECT_EQ(growingPosition, position);
}

TEST(CutRawFrame, LeavesPositionAloneWhenNothingFitsOrCloses) {
    const Bytes open = {0x05, 0xC0, 0x01, 0x02};
    std::array<std::uint8_t, 8> raw{};
    std::size_t position = 0, length = 99;
    EXPECT_FALSE(CutRawFrame(open, position, raw, length));
    // Ten bytes with delimiters, two more than raw can hold.
    const Bytes tooLong = {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0};
    EXPECT_FALSE(CutRawFrame(tooLong, position, raw, length));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 99u);
}

// These are the bytes seen when cutting starts at one frame's closer and runs to the next opener;
// a single other byte in between makes it false.
TEST(RawFrameIsTrailerOnly, OnlyTrailerBytesBetweenTheDelimiters) {
    EXPECT_TRUE(RawFrameIsTrailerOnly(Bytes{0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0}));
    EXPECT_FALSE(RawFrameIsTrailerOnly(Bytes{0xC0, 0xFF, 0x01, 0xFF, 0xC0}));
}

}  // namespace
}  // namespace tavrel
