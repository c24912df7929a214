/*
 * Exercises the Intel HEX side of the object-record code from single characters up to whole files.
 * The first tests call the digit, byte-store and placement helpers directly; the next feed one
 * line at a time to a Load and check its return code, address state and image. The read tests then
 * pass whole texts through the same Load, which logs each problem as a line number and a code and
 * answers whether to go on. The write tests compare the generated text line by line and finally
 * read it back. A Load's image starts out filled with 0xEE, so any byte still holding that was not
 * written.
 */
#include "images/object_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "images/file_io.h"
#include "record_reading.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::Errors;

constexpr std::uint32_t kFourMiB = 4 * 1024 * 1024;

// A record line with its checksum appended, worked out here independently of the writer.
std::string Sealed(const std::string& body) {
    // The sum starts at index 1 to skip the colon and takes two digits per step, so the body must
    // hold whole pairs. For ":01000000AA" it is 0x01 + 0xAA = 0xAB, and the checksum is 0x100 -
    // 0xAB = 0x55, which brings the record's total to 0 modulo 256.
    unsigned sum = 0;
    for (std::size_t i = 1; i + 1 < body.size(); i += 2) sum += std::stoul(body.substr(i, 2), nullptr, 16);
    char checksum[3];
    // The outer modulo matters when the sum is already a multiple of 256: without it the value
    // would be 0x100, three digits that do not fit the buffer, instead of "00".
    std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - sum % 0x100) % 0x100);
    return body + checksum;
}

using Load = testing::RecordLoad<IntelHexState>;
using testing::Lines;
using testing::RandomBytes;

// The conversion rejects nothing: each character gets a number, and the pair is 16 * first +
// second cut to eight bits. Letters go on counting past F, so Z is 35 in either case and "Zz"
// gives 595 mod 256 = 83. A bad digit therefore shows only through the checksum.
TEST(IntelHexDigits, everyCharacterGivesAValue) {
    const struct {
        char first, second;
        int value;
    } cases[] = {
        {'0', '0', 0x00}, {'F', 'F', 0xFF}, {'f', 'f', 0xFF}, {'a', 'B', 0xAB}, {'9', '9', 0x99},
        {'G', '0', 0x00},               // 16 * 16 wraps to 0
        {'Z', 'z', (35 * 16 + 35) % 256},
        {':', '0', 0xA0},               // ':' - '0' = 10
        {' ', ' ', 0xF0},               // (-16 * 16 - 16) mod 256
        {'\xFF', '0', 0xF0},            // the same whether char is signed or not
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexPairValue(c.first, c.second), c.value) << c.first << c.second;
    }
}

TEST(IntelHexStore, bytesOutsideTheImageAreNotStored) {
    Bytes image(16, 0);
    const ImageTarget target{image, 0x1000};
    StoreByte(target, 0x100F, 0xAA);  // last index
    StoreByte(target, 0x1010, 0xBB);  // one past the end
    StoreByte(target, 0x0FFF, 0xCC);  // below base: wraps far past the end
    StoreByte(target, 0x2000, 0xDD);
    EXPECT_EQ(image[15], 0xAA);
    // Fifteen zeros beside the one stored byte prove that none of the three outside addresses
    // landed anywhere in the image.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0), 15);
}

// Areas include both their ends. In the third case 0x1030 to 0x109F is 0x70 bytes, of which
// 0x1030-0x103F and 0x1080-0x108F lie inside, leaving 0x50 outside. The low and high marks only
// span the outside bytes, so here they also enclose the second area. With nothing outside they
// keep their starting values, low above high.
TEST(DataPlacement, countsWhatFallsOutsideTheChipAreasOnEitherSide) {
    Bytes image(0x100, 0);
    ImageTarget target{image, 0x1000};
    target.chipAreas = {AddressWindow{0x1000, 0x103F}, AddressWindow{0x1080, 0x108F}};
    target.chipAreaCount = 2;
    const struct {
        std::uint32_t address;
        std::uint64_t count;
        std::uint64_t outside;
        std::uint32_t outsideLow, outsideHigh;
    } cases[] = {
        {0x1000, 0x40, 0, 0xFFFFFFFF, 0},           // the first area exactly
        {0x0FF0, 0x20, 0x10, 0x0FF0, 0x0FFF},      // from below the base into it
        {0x1030, 0x70, 0x50, 0x1040, 0x109F},      // across the gap and past the second area
        {0x2000, 4, 4, 0x2000, 0x2003},            // past the image
        {0xFFFFFFFE, 4, 4, 0, 0xFFFFFFFF},         // wrapping past the top of the address space
    };
    for (const auto& c : cases) {
        // The counts build up over calls, so each case needs a placement of its own.
        DataPlacement placement;
        placement.AddData(target, c.address, c.count);
        EXPECT_EQ(placement.total, c.count) << std::hex << c.address;
        EXPECT_EQ(placement.outside, c.outside) << std::hex << c.address;
        EXPECT_EQ(placement.outsideLow, c.outsideLow) << std::hex << c.address;
        EXPECT_EQ(placement.outsideHigh, c.outsideHigh) << std::hex << c.address;
    }
}

// The running checksum belongs to the caller and is added to, not reset: it starts at 5 and grows
// by 16 * 0xFF = 0xFF0. Only data bytes enter it; the record's length, address, type and own
// checksum do not.
TEST(IntelHexRecord, sixteenErasedBytesLandAtIndexZero) {
    Load load;
    load.checksum = 5;
    EXPECT_EQ(load.Parse(":10000000" + std::string(32, 'F') + "00"), 0);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 16), Bytes(16, 0xFF));
    EXPECT_EQ(load.bytes[16], 0xEE);
    EXPECT_EQ(load.state.lowest, 0x0u);
    EXPECT_EQ(load.state.highest, 0xFu);
    EXPECT_EQ(load.checksum, 5u + 0xFF0);
    EXPECT_EQ(load.placement.outside, 0u);
}

// A one-byte image is enough, since every record overwrites index 0. The checksum is built from
// the value HexPairValue gives, so a return of 0 shows that the parser summed the same value it
// stored, even for characters that are no hex digits.
TEST(IntelHexRecord, dataDigitsFollowHexPairValueForEveryCharacterPair) {
    Load load(1);
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char pair[] = {static_cast<char>(first), static_cast<char>(second)};
            const std::uint8_t value = HexPairValue(pair[0], pair[1]);
            char checksum[3];
            std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (1 + value)) % 0x100);
            // The explicit length keeps a zero character in the pair; a plain C string would end
            // there.
            const std::string line = ":01000000" + std::string(pair, 2) + checksum;
            ASSERT_EQ(load.Parse(line), 0) << first << " " << second;
            ASSERT_EQ(load.bytes[0], value) << first << " " << second;
        }
    }
}

// Code 1 is a line that does not start with a colon, 3 an address record whose own address is not
// 0000, 4 a checksum error and 5 an unknown type. The order of the checks counts:
// ":02001002100000" and ":01000010AAFF" have wrong checksums too, yet give 3 and 5, so address and
// type are judged before the checksum.
TEST(IntelHexRecord, errorCodes) {
    const struct {
        std::string line;
        int code;
    } cases[] = {
        {"", 1},
        {"10000000FF", 1},
        {";00000001FF", 1},
        {":020010040800E2", 3},          // address record must sit at 0000
        {":02001002100000", 3},
        {":0200000408000E", 4},          // checksum
        {":0400000001020304F3", 4},
        {":0100000600F9", 5},            // unknown types
        {":01000010AAFF", 5},
        {":00000001FF", 0},
        {":00000000", 0},                // an empty record is not looked at further
        {":00000007", 0},
        {":010000010000", 0},            // end, start-address records: taken unchecked
        {":0400000300001234FF", 0},
        {":0400000500001234FF", 0},
        // Short lines: never read beyond the line, always a checksum error.
        {":", 4},
        {":00", 4},
        {":000000", 4},
        {":1000000000", 4},
        {":02000004", 4},
        {":020000040800", 4},
        {":020000040800F", 4},
        {":0400000001020304F", 4},
    };
    for (const auto& c : cases) {
        Load load;
        EXPECT_EQ(load.Parse(c.line), c.code) << c.line;
    }
}

// The right checksum would be F2, as 4 + 1 + 2 + 3 + 4 = 0x0E. Bytes are stored and summed while
// the line is read, and a mismatch found at its end takes nothing back.
TEST(IntelHexRecord, checksumErrorKeepsTheBytesAlreadyStored) {
    Load load;
    EXPECT_EQ(load.Parse(":0400000001020304F3"), 4);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(load.checksum, 10u);
    EXPECT_EQ(load.state.highest, 3u);
}

// The record claims four bytes but holds two pairs and a single digit. The lone C makes no byte,
// so indexes 2 and 3 keep their filler and only AA and BB are summed.
TEST(IntelHexRecord, shortLineIsHandledUpToItsEnd) {
    Load load;
    EXPECT_EQ(load.Parse(":04000000AABBC"), 4);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 4), (Bytes{0xAA, 0xBB, 0xEE, 0xEE}));
    EXPECT_EQ(load.checksum, 0xAAu + 0xBB);
    EXPECT_EQ(load.state.highest, 3u);  // the range is the record's claim
}

// The address record's data, 0800, becomes the upper half of the addresses that follow. Offset
// 0000 is then 0x08000000, which is the image's base and so index 0.
TEST(IntelHexRecord, linearAddressMovesTheDataOntoTheBase) {
    Load load(kFourMiB, 0x08000000);
    EXPECT_EQ(load.Parse(":020000040800F2"), 0);
    EXPECT_EQ(load.Parse(":0400000001020304F2"), 0);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 5), (Bytes{1, 2, 3, 4, 0xEE}));
    EXPECT_EQ(load.state.lowest, 0x08000000u);
    EXPECT_EQ(load.state.highest, 0x08000003u);
}

TEST(IntelHexRecord, dataBeyondTheImageIsDroppedNotStored) {
    Load load(kFourMiB, 0);
    EXPECT_EQ(load.Parse(":020000040800F2"), 0);
    EXPECT_EQ(load.Parse(":0400000001020304F2"), 0);
    EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.end(), 0xEE), kFourMiB);
    EXPECT_EQ(load.placement.outside, 4u);
    EXPECT_EQ(load.placement.outsideLow, 0x08000000u);
    EXPECT_EQ(load.placement.outsideHigh, 0x08000003u);
    EXPECT_EQ(load.checksum, 10u);  // read, so summed, though not stored
}

// The image covers 0x100 to 0x10F and the record 0x10C to 0x113. Its first four bytes fill indexes
// 0xC to 0xF and the other four are counted as outside. The checksum takes in all eight: 1 + 2 +
// ... + 8 = 36.
TEST(IntelHexRecord, recordAcrossTheImageEndKeepsTheInsidePart) {
    Load load(0x10, 0x100);
    EXPECT_EQ(load.Parse(Sealed(":0801" "0C00" "0102030405060708")), 0);
    EXPECT_EQ(Bytes(load.bytes.begin() + 0xB, load.bytes.end()), (Bytes{0xEE, 1, 2, 3, 4}));
    EXPECT_EQ(load.placement.outside, 4u);
    EXPECT_EQ(load.placement.outsideLow, 0x110u);
    EXPECT_EQ(load.placement.outsideHigh, 0x113u);
    EXPECT_EQ(load.checksum, 36u);
}

TEST(IntelHexRecord, dataBelowTheBaseIsReadLikeAnyOtherRecord) {
    Load load(0x100, 0x08000000);
    // The range is preset to the whole image so that the record at 0x1000 can move only its lower
    // end; the upper end must survive a lower address.
    load.state.lowest = 0x08000000;
    load.state.highest = 0x080000FF;
    EXPECT_EQ(load.Parse(":0410000001020304FF"), 4);  // its checksum is checked: damage shows
    EXPECT_EQ(load.state.lowest, 0x00001000u);
    EXPECT_EQ(load.state.highest, 0x080000FFu);
    EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.end(), 0xEE), 0x100);
    EXPECT_EQ(load.placement.outside, 4u);  // not stored, but counted
    EXPECT_EQ(load.placement.below.low, 0x1000u);

    // A record across the base keeps what reaches the image, and counts the rest.
    Load across(0x100, 0x08000000);
    // With 07FF as the upper half, the record starts at 0x07FFFFFC and its fifth byte is at
    // 0x08000000. The address has to carry past the 64 KiB boundary inside the record; wrapping
    // within sixteen bits would put that byte at 0x07FF0000, below the image.
    EXPECT_EQ(across.Parse(":0200000407FFF4"), 0);
    EXPECT_EQ(across.Parse(Sealed(":08FFFC00" "0102030405060708")), 0);
    EXPECT_EQ(Bytes(across.bytes.begin(), across.bytes.begin() + 5), (Bytes{5, 6, 7, 8, 0xEE}));
    EXPECT_EQ(across.placement.outside, 4u);
    EXPECT_EQ(across.placement.below.high, 0x07FFFFFFu);
    EXPECT_EQ(across.checksum, 36u);
}

// The two bases are kept apart and both added to the record's offset: 0x10000000 + 0x10000 +
// 0x0010 = 0x10010010, the image's base. Setting one must not clear the other.
TEST(IntelHexRecord, segmentAndLinearBasesAddUp) {
    Load load(0x100, 0x10010010);
    EXPECT_EQ(load.Parse(":020000021000EC"), 0);  // segment 0x1000 -> 0x10000
    EXPECT_EQ(load.state.segmentBase, 0x10000u);
    EXPECT_EQ(load.Parse(":020000041000EA"), 0);
    EXPECT_EQ(load.state.linearBase, 0x10000000u);
    EXPECT_EQ(load.Parse(Sealed(":02001000AABB")), 0);
    EXPECT_EQ(load.bytes[0], 0xAA);
    EXPECT_EQ(load.bytes[1], 0xBB);
    // A base with a bad checksum still holds: the line was read before it was checked.
    EXPECT_EQ(load.Parse(":020000020000FF"), 4);
    EXPECT_EQ(load.state.segmentBase, 0u);
}

// The range is one lowest and one highest address, not a list of pieces, so 0x12 to 0x1F count as
// covered though no record filled them. Where records overlap the later one wins: 0x77 replaces
// 0x11 at 0x20, while 0x44 at 0x23 stays.
TEST(IntelHexRecord, rangeOnlyGrows) {
    Load load;
    EXPECT_EQ(load.Parse(Sealed(":04002000" "11223344")), 0);
    EXPECT_EQ(load.Parse(Sealed(":02001000" "5566")), 0);
    EXPECT_EQ(load.Parse(Sealed(":02002000" "7788")), 0);  // repeats part of the first one
    EXPECT_EQ(load.state.lowest, 0x10u);
    EXPECT_EQ(load.state.highest, 0x23u);
    EXPECT_EQ(load.bytes[0x20], 0x77);
    EXPECT_EQ(load.bytes[0x23], 0x44);
}

TEST(IntelHexRecord, lowerCaseDigitsReadLikeUpperCase) {
    Load upper, lower;
    const std::string line = Sealed(":10000000" "0123456789ABCDEFFEDCBA9876543210");
    std::string lowered = line;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper.Parse(line), 0);
    EXPECT_EQ(lower.Parse(lowered), 0);
    EXPECT_EQ(lower.bytes, upper.bytes);
    // Equal images alone would also pass if neither line had stored anything, so one byte is
    // checked by value.
    EXPECT_EQ(lower.bytes[7], 0xEF);
}

TEST(IntelHexRead, endRecordsStopOnlyWhenExact) {
    const std::string after = Sealed(":01000000AA") + "\n";
    // A record after an end record is put to the operator (files joined together): OK
    // reads on, Abort stops there.
    const struct {
        std::string end;
        Errors errors;
    } cases[] = {
        {":00000001FF\n", {{3, 6}}},
        {":00000001FF\r\n", {{3, 6}}},
        {":00FFFF0101\n", {{3, 6}}},
        {":00000001FF \n", {}},  // an empty record like any other
        {":00000001ff\n", {}},
        {":00000001FF00\n", {{2, 4}}},  // text after its checksum
    };
    for (const auto& c : cases) {
        Load load;
        const RecordFileRead read = load.Read(":020000040000FA\r\n" + c.end + after);
        EXPECT_EQ(read.status, ReadStatus::Completed);
        EXPECT_EQ(load.bytes[0], 0xAA) << c.end;
        EXPECT_EQ(load.errors, c.errors) << c.end;
        // The same text with every question declined: the read is aborted exactly where the first
        // pass logged an error, and completes where there was nothing to ask.
        Load stopped;
        EXPECT_EQ(stopped.Read(":020000040000FA\r\n" + c.end + after, false).status,
                  c.errors.empty() ? ReadStatus::Completed : ReadStatus::Aborted);
    }
    // Blank lines and an end-of-file mark after the end record are no records.
    Load blanks;
    blanks.Read(":0100000011EE\n:00000001FF\r\n   \r\n\x1A\x1A\x1A\n");
    EXPECT_TRUE(blanks.errors.empty());
}

// The first line should end in F2. Its base is applied before the checksum is judged, so once the
// error is accepted the data still lands at index 0 and not 128 MiB below the image.
TEST(IntelHexRead, badChecksumOnLineOneIsReportedAndTheBaseStillHolds) {
    Load load(kFourMiB, 0x08000000);
    const RecordFileRead read = load.Read(":0200000408000E\r\n:0400000001020304F2\r\n:00000001FF\r\n");
    EXPECT_EQ(load.errors, (Errors{{1, 4}}));
    EXPECT_EQ(read.status, ReadStatus::Completed);
    EXPECT_EQ(read.errorLines, 1);
    EXPECT_EQ(load.bytes[0], 1);
    EXPECT_EQ(load.low, 0x08000000u);
    EXPECT_EQ(load.high, 0x08000003u);
}

TEST(IntelHexRead, declinedErrorStopsAtOnce) {
    Load load;
    const std::string text = ":0100000011EE\n:0100010022FF\n:0100020033CA\n";  // line 2 is bad
    RecordFileRead read = load.Read(text, false);
    EXPECT_EQ(read.status, ReadStatus::Aborted);
    EXPECT_EQ(load.errors, (Errors{{2, 4}}));
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 3), (Bytes{0x11, 0x22, 0xEE}));
    EXPECT_EQ(load.high, 1u);  // the bad line's range was taken before stopping

    // With no one to answer, a bad line stops the read too.
    Load unattended;
    std::uint32_t low = 0, high = 0;
    read = ReadIntelHexText(text, unattended.target, low, high, unattended.checksum, nullptr);
    EXPECT_EQ(read.status, ReadStatus::Aborted);
    EXPECT_EQ(unattended.bytes[2], 0xEE);
}

TEST(IntelHexRead, shortLinesAreSkippedButCounted) {
    Load load;
    const RecordFileRead read = load.Read("\n:\r\n\r\n:0\nxyz\n:0100000011EE");
    EXPECT_EQ(load.errors, (Errors{{5, 1}}));
    EXPECT_EQ(read.errorLines, 1);
    EXPECT_EQ(load.bytes[0], 0x11);  // the last line needs no line end
}

TEST(IntelHexRead, everyLineEndReadsAndMixedOnesToo) {
    const std::string records[] = {":0100000011EE", ":0100010022DC", ":0100020033CA", ":00000001FF"};
    // The loop variable is a std::string so that the comparison with "mixed" looks at the
    // characters and not at the addresses of two literals.
    for (const std::string end : {"\r\n", "\n", "\r", "mixed"}) {
        std::string text;
        for (std::size_t i = 0; i < std::size(records); ++i)
            text += records[i] + (end != "mixed" ? end : i == 0 ? "\r" : i == 1 ? "\r\n" : "\n");
        Load load;
        const RecordFileRead read = load.Read(text);
        EXPECT_EQ(read.errorLines, 0) << end;
        EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 4), (Bytes{0x11, 0x22, 0x33, 0xEE})) << end;
    }
    // Lone CRs count lines as other line ends do.
    Load counted;
    counted.Read(":0100000011EE\r\r:0100010022DD\r");
    EXPECT_EQ(counted.errors, (Errors{{3, 4}}));
}

TEST(IntelHexRead, textAfterTheChecksumIsABadLine) {
    Load load;
    load.Read(":0100000011EE\n:0100010022DC  \t\n:0100020033CA;comment\n:020000040000FAXX\n:0100030044B8\n");
    EXPECT_EQ(load.errors, (Errors{{3, 4}, {4, 4}}));  // blanks after it are not text
    EXPECT_EQ(load.bytes[3], 0x44);
}

// The odd low and high values are what a Load starts with. Blank lines, lines that are too short
// and an exact end record do not count as handled, so the caller's range is not touched.
TEST(IntelHexRead, rangeIsLeftAloneWithoutRecordLines) {
    for (const std::string text : {"", "\r\n\n", ":0\n", ":00000001FF\r\n   \r\n"}) {
        Load load;
        load.Read(text);
        EXPECT_EQ(load.low, 0x12345678u);
        EXPECT_EQ(load.high, 0x9ABCDEF0u);
        EXPECT_EQ(load.bytes[0], 0xEE);
    }
    Load empty;
    // This one is handled, so the range is written out, but still in its empty form with low above
    // high. A caller must not take it for a real span.
    empty.Read(":00000000\n");  // a handled line, though it holds no data
    EXPECT_EQ(empty.low, 0xFFFFFFFFu);
    EXPECT_EQ(empty.high, 0u);
}

TEST(IntelHexRead, rangeReachesTheLastAddressOfTheSpace) {
    // The last record ends at 0xFFFFFFFF, where address + count wraps to 0.
    const Bytes image(0x10, 0x5A);
    // The writer closes this text with an address record for 0000, because the next address wraps.
    // It carries no data and so must not pull the range down to 0.
    Load load(0x10, 0xFFFFFFF0);
    load.Read(IntelHexText(image, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFFF));
    EXPECT_EQ(load.low, 0xFFFFFFF0u);
    EXPECT_EQ(load.high, 0xFFFFFFFFu);
    EXPECT_EQ(load.bytes, image);
}

// The 65534 blank lines put "bad line" on 65535; the next line is 65536, which wraps to 0 in the
// report.
TEST(IntelHexRead, lineNumbersCountInSixteenBits) {
    Load load;
    load.Read(std::string(65534, '\n') + "bad line\n" + "another\n");
    EXPECT_EQ(load.errors, (Errors{{65535, 1}, {0, 1}}));
}

TEST(IntelHexRead, fromFile) {
    const std::string path = ::testing::TempDir() + "intel_hex_read.hex";
    std::string error;
    ASSERT_TRUE(ReplaceFile(path, ":020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n", error)) << error;
    Load load(0x10, 0x08000000);
    EXPECT_EQ(ReadIntelHexFile(path, load.target, load.low, load.high, load.checksum, nullptr).status,
              ReadStatus::Completed);
    EXPECT_EQ(load.bytes[3], 4);
    std::filesystem::remove(path);

    const RecordFileRead missing =
        ReadIntelHexFile(path, load.target, load.low, load.high, load.checksum, nullptr);
    EXPECT_EQ(missing.status, ReadStatus::CannotOpen);
    EXPECT_FALSE(missing.error.empty());
}

// A range wholly below 64 KiB gets no address record: 0x8000 / 16 = 2048 data records and the end
// record. Each data line has 1 + 2 + 4 + 2 + 32 + 2 = 43 characters.
TEST(IntelHexWrite, 32KiBAtZeroIsSixteenByteRecordsOnly) {
    Bytes image(0x8000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::string> lines = Lines(IntelHexText(image, 0, 0, 0x7FFF));
    ASSERT_EQ(lines.size(), 2049u);
    EXPECT_EQ(lines[0], ":10000000000102030405060708090A0B0C0D0E0F78");
    EXPECT_EQ(lines[2047], ":107FF000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF09");
    EXPECT_EQ(lines[2048], ":00000001FF");
    for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(lines[i].size(), 43u) << i;
}

TEST(IntelHexWrite, 128KiBAtZeroAnnouncesEvery64KiB) {
    const Bytes image(0x20000, 0xFF);
    const std::vector<std::string> lines = Lines(IntelHexText(image, 0, 0, 0x1FFFF));
    ASSERT_EQ(lines.size(), 1 + 2048 + 1 + 2048 + 1 + 1u);
    EXPECT_EQ(lines[0], ":020000040000FA");
    EXPECT_EQ(lines[1], ":20000000" + std::string(64, 'F') + "00");
    EXPECT_EQ(lines[2048], ":20FFE000" + std::string(64, 'F') + "21");
    EXPECT_EQ(lines[2049], ":020000040001F9");
    EXPECT_EQ(lines[2050], lines[1]);
    EXPECT_EQ(lines[4098], ":020000040002F8");
    EXPECT_EQ(lines[4099], ":00000001FF");
}

TEST(IntelHexWrite, 64KiBAtFlashStartEndsWithAnAddressRecord) {
    const Bytes image(0x10000, 0xFF);
    const std::vector<std::string> lines = Lines(IntelHexText(image, 0x08000000, 0x08000000, 0x0800FFFF));
    ASSERT_EQ(lines.size(), 1 + 2048 + 1 + 1u);
    EXPECT_EQ(lines[0], ":020000040800F2");
    EXPECT_EQ(lines[2049], ":020000040801F1");
    EXPECT_EQ(lines[2050], ":00000001FF");
}

// A record's own address has sixteen bits, so the first record stops after 16 of its possible 32
// bytes, at 0xFFFF. The rest starts a new record at offset 0000 under the next upper half. As the
// range ends at 0x1001F, short of a boundary, no further address record follows.
TEST(IntelHexWrite, recordIsClosedAtA64KiBBoundary) {
    Bytes image(0x30);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    const std::vector<std::string> lines = Lines(IntelHexText(image, 0xFFF0, 0xFFF0, 0x1001F));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         ":020000040000FA",
                         Sealed(":10FFF000" "000102030405060708090A0B0C0D0E0F"),
                         ":020000040001F9",
                         Sealed(":20000000" "101112131415161718191A1B1C1D1E1F" "202122232425262728292A2B2C2D2E2F"),
                         ":00000001FF",
                     }));
}

// The upper half after FFFF would be 0x10000; only its low sixteen bits fit the record, giving
// 0000.
TEST(IntelHexWrite, lastByteOfTheAddressSpaceWrapsTheAddressRecord) {
    const Bytes image(0x10, 0xFF);
    EXPECT_EQ(Lines(IntelHexText(image, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFFF)),
              (std::vector<std::string>{
                  ":02000004FFFFFC",
                  ":10FFF000" + std::string(32, 'F') + "11",
                  ":020000040000FA",
                  ":00000001FF",
              }));
}

// Records run from the first address asked for and are not aligned: 0x108 to 0x12B is 36 bytes,
// written as 16 + 16 + 4. The second call covers 35 bytes as 32 + 3. Image indexes are counted
// from the base, so address 0x108 reads index 8.
TEST(IntelHexWrite, leftoverBytesFormAShorterLastRecord) {
    Bytes image(0x40);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Lines(IntelHexText(image, 0x100, 0x108, 0x12B)),
              (std::vector<std::string>{
                  Sealed(":10010800" "08090A0B0C0D0E0F1011121314151617"),
                  Sealed(":10011800" "18191A1B1C1D1E1F2021222324252627"),
                  Sealed(":04012800" "28292A2B"),
                  ":00000001FF",
              }));
    EXPECT_EQ(Lines(IntelHexText(image, 0x12340000, 0x12340001, 0x12340023)),
              (std::vector<std::string>{
                  Sealed(":020000041234"),
                  Sealed(":20000100" "0102030405060708090A0B0C0D0E0F10" "1112131415161718191A1B1C1D1E1F20"),
                  Sealed(":03002100" "212223"),
                  ":00000001FF",
              }));
}

// A last address below the first means no data. The address record in the second text comes from
// the first address, 0x20000, whose upper half is 0002.
TEST(IntelHexWrite, emptyRangeWritesOnlyTheFrame) {
    const Bytes image(16);
    EXPECT_EQ(IntelHexText(image, 0, 0x10, 0x0F), ":00000001FF\r\n");
    EXPECT_EQ(IntelHexText(image, 0, 0x20000, 0x10000), ":020000040002F8\r\n:00000001FF\r\n");
}

TEST(IntelHexWrite, readsBackToTheSameBytesAndRange) {
    const Bytes source = RandomBytes(0x30000, 7);
    // The ranges cover a single byte, a full image, a start off any record boundary that crosses
    // 64 KiB, and an end one short of the top of the address space.
    const struct {
        std::uint32_t base, first, last;
    } cases[] = {
        {0, 0, 0xFFFF},
        {0, 0x1234, 0x1234},
        {0x08000000, 0x08000000, 0x0802FFFF},
        {0x0800FF00, 0x0800FF11, 0x0801FFFF},
        {0xFFFD0000, 0xFFFD0000, 0xFFFFFFFE},
    };
    for (const auto& c : cases) {
        Load load(source.size(), c.base);
        const RecordFileRead read = load.Read(IntelHexText(source, c.base, c.first, c.last));
        EXPECT_EQ(read.status, ReadStatus::Completed);
        EXPECT_TRUE(load.errors.empty());
        EXPECT_EQ(read.placement.outside, 0u);
        EXPECT_EQ(load.low, c.first);
        EXPECT_EQ(load.high, c.last);
        const std::size_t from = c.first - c.base, to = c.last - c.base + 1;
        EXPECT_TRUE(std::equal(source.begin() + from, source.begin() + to, load.bytes.begin() + from))
            << std::hex << c.first;
        // Everything before the range must still be filler, so no record was placed too low.
        EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.begin() + from, 0xEE), from);
    }
}

TEST(IntelHexWrite, textIsUpperCaseWithCrLf) {
    const Bytes source = RandomBytes(0x800, 3);
    // These 0x800 bytes straddle 0x80000, so address records are checked along with data records.
    const std::string text = IntelHexText(source, 0x7FC00, 0x7FC00, 0x803FF);
    for (const std::string& line : Lines(text)) {
        EXPECT_EQ(line.find_first_not_of(":0123456789ABCDEF"), std::string::npos) << line;
    }
}

TEST(IntelHexWrite, fileIsReplacedOrTheReasonGiven) {
    const std::string path = ::testing::TempDir() + "intel_hex_write.hex";
    const Bytes image = {0x11, 0x22};
    std::string error;
    ASSERT_TRUE(WriteIntelHexFile(path, image, 0, 0, 1, error)) << error;
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, contents, error));
    EXPECT_EQ(contents, IntelHexText(image, 0, 0, 1));
    std::filesystem::remove(path);

    // The missing folder makes the write fail; the caller gets false and a reason to show.
    EXPECT_FALSE(WriteIntelHexFile(::testing::TempDir() + "no/such/dir/x.hex", image, 0, 0, 1, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavrel
