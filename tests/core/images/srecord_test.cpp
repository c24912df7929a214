/*
 * Feeds S-record lines and whole texts to the reader and checks its return codes, stored bytes,
 * address range and running byte sum, then checks the writer's text and reads it back. Single
 * lines go through Parse on a Load, which carries the image, the range state and the sum from one
 * record to the next; whole texts go through Read, which also reports line numbers and hands out
 * the final range. A Load's image starts filled with 0xEE, so a byte that was never stored can be
 * told from a stored one. The writer's expected lines are spelled out or sealed with a locally
 * computed checksum, so that a shared mistake in writer and reader cannot hide.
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

// Large enough for realistic firmware, yet an image of this size based at 0 still ends far below
// 0x08000000, which the placement cases rely on.
constexpr std::uint32_t kFourMiB = 4 * 1024 * 1024;

// A record line with its checksum appended, worked out here independently of the writer.
std::string Sealed(const std::string& body) {
    // Adds up the count, address and data bytes; the 'S' and the type digit are skipped. The body
    // must already hold a count that includes the checksum byte. S1040000AA sums to 04 + 00 + 00 +
    // AA = AE, so FF - AE = 51 is appended.
    unsigned sum = 0;
    for (std::size_t i = 2; i + 1 < body.size(); i += 2) sum += std::stoul(body.substr(i, 2), nullptr, 16);
    // Two digits and the terminating NUL; the value cannot exceed 0xFF, so it is never cut.
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", 0xFF - sum % 0x100);
    return body + checksum;
}

using Load = testing::RecordLoad<SRecordState>;
using testing::Lines;
using testing::RandomBytes;

// Count 0x13 is 19: two address bytes, sixteen data bytes and the checksum. The bytes sum to 0x13
// + 0xFF0 = 0x1003, whose low byte 03 gives the FC at the end.
TEST(SRecordRecord, sixteenErasedBytesLandAtIndexZero) {
    Load load;
    // A sum that starts at 5 shows that a record adds to the total instead of replacing it, and
    // that just the data bytes count: 16 * 0xFF = 0xFF0, without count or address.
    load.checksum = 5;
    EXPECT_EQ(load.Parse("S1130000" + std::string(32, 'F') + "FC"), 0);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 16), Bytes(16, 0xFF));
    EXPECT_EQ(load.bytes[16], 0xEE);
    EXPECT_EQ(load.state.lowest, 0x0u);
    EXPECT_EQ(load.state.highest, 0xFu);
    EXPECT_EQ(load.checksum, 5u + 0xFF0);
}

// Runs through all 65536 character pairs, so pairs that are not hex digits are covered too: they
// raise no error but take whatever value HexPairValue gives them.
TEST(SRecordRecord, dataDigitsFollowHexPairValueForEveryCharacterPair) {
    Load load(1);
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char pair[] = {static_cast<char>(first), static_cast<char>(second)};
            const std::uint8_t value = HexPairValue(pair[0], pair[1]);
            char checksum[3];
            // The checksum has to be built from the value the reader will see, or the line would
            // fail with code 4. The 4 is the record's count; both address bytes are zero.
            std::snprintf(checksum, sizeof checksum, "%02X", 0xFF - (4 + value) % 0x100);
            // The length is passed explicitly because the pair may contain a NUL character, which
            // would otherwise end the string early.
            const std::string line = "S1040000" + std::string(pair, 2) + checksum;
            ASSERT_EQ(load.Parse(line), 0) << first << " " << second;
            ASSERT_EQ(load.bytes[0], value) << first << " " << second;
        }
    }
}

// Code 1 means the line does not begin with a capital S, 2 a type that is not handled, and 4 a bad
// count, length or checksum. S1050000AABB sums to 0x16A, so its right checksum is 95 and the FF in
// the table fails. S1020000FD has a matching checksum and still gives 4, because its count is too
// small.
TEST(SRecordRecord, errorCodes) {
    const struct {
        std::string line;
        int code;
    } cases[] = {
        {"", 1},
        {"s1130000", 1},
        {"X9030000FC", 1},
        {"S4030000FC", 2},
        {"S6030000FC", 2},
        {"SA030000FC", 2},
        {"S 030000FC", 2},
        {"S1050000AABBFF", 4},  // checksum
        {Sealed("S1050000AABB"), 0},
        {Sealed("S206000000AABB"), 0},
        {Sealed("S30700000000AABB"), 0},
        // Headers, counts and starts are taken unchecked, whatever follows.
        {"S0", 0},
        {"S00600004844521B", 0},
        {"S5030000FF", 0},
        {"S9030000FC", 0},
        {"S804000000FF", 0},
        {"S7", 0},
        // Counts too small for the address and checksum, lines cut short: never read past the line.
        {"S", 4},
        {"S1", 4},
        {"S10", 4},
        {"S1020000FD", 4},
        {"S2030000", 4},
        {"S1050000", 4},
        {"S1050000AABB", 4},
        {"S1050000AABB9", 4},
    };
    // A new Load for each line keeps one case's state from affecting the next.
    for (const auto& c : cases) {
        Load load;
        EXPECT_EQ(load.Parse(c.line), c.code) << c.line;
    }
}

// S1 carries two address bytes, S2 three and S3 four, and the count grows along: 05, 06 and 07 for
// the same two data bytes.
TEST(SRecordRecord, addressLengthFollowsTheType) {
    const struct {
        std::string line;
        std::uint32_t address;
    } cases[] = {
        {Sealed("S1051234AABB"), 0x1234},
        {Sealed("S206123456AABB"), 0x123456},
        {Sealed("S3071234567AAABB"), 0x1234567A},
    };
    for (const auto& c : cases) {
        // Basing the image one below the record puts its data at index 1, with fill on both sides.
        // An address read one byte too short or too long would then show at once.
        Load load(0x10, c.address - 1);
        EXPECT_EQ(load.Parse(c.line), 0) << c.line;
        EXPECT_EQ(load.state.recordAddress, c.address);
        EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 4), (Bytes{0xEE, 0xAA, 0xBB, 0xEE}));
        EXPECT_EQ(load.state.lowest, c.address);
        EXPECT_EQ(load.state.highest, c.address + 1);
    }
}

// Count 03 covers just the address and the checksum. The range must keep its starting values,
// lowest 0xFFFFFFFF above highest 0, which stand for an empty range.
TEST(SRecordRecord, recordWithoutDataStoresNothingAndClaimsNoRange) {
    for (const std::string line : {"S1030010EC", "S1030000FC"}) {
        Load load;
        EXPECT_EQ(load.Parse(line), 0) << line;
        EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.end(), 0xEE), 0x100) << line;
        EXPECT_EQ(load.checksum, 0u) << line;
        // Its last address would be address - 1: at 0 that is the whole 32-bit space.
        EXPECT_EQ(load.state.lowest, 0xFFFFFFFFu) << line;
        EXPECT_EQ(load.state.highest, 0u) << line;
    }
    // The address is still taken from such a record; it is only the range that ignores it.
    Load load;
    load.Parse("S1030010EC");
    EXPECT_EQ(load.state.recordAddress, 0x10u);
}

// An S1 record needs a count of at least 3 and an S2 record at least 4. The counts here are 2, 3
// and 0, so the line is refused before its address can widen the range or a byte is stored.
TEST(SRecordRecord, countTooSmallForAddressAndChecksumTouchesNothing) {
    for (const std::string line : {"S1020010AA", "S2030000100A", "S1000010"}) {
        Load load;
        EXPECT_EQ(load.Parse(line), 4) << line;
        EXPECT_EQ(load.state.lowest, 0xFFFFFFFFu) << line;
        EXPECT_EQ(load.state.highest, 0u) << line;
        EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.end(), 0xEE), 0x100) << line;
    }
}

// Data is stored as it is read and the checksum is compared at the end, so a bad line is not
// rolled back. Here the sum is 0x11, which calls for EE, not 0F; the four bytes and their total of
// 10 remain.
TEST(SRecordRecord, checksumErrorKeepsTheBytesAlreadyStored) {
    Load load;
    EXPECT_EQ(load.Parse("S1070000010203040F"), 4);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(load.checksum, 10u);
}

// The count 07 promises four data bytes, but the line has two whole pairs and a single digit. The
// lone C is not stored as half a byte, while the range still reaches 0 + 4 - 1 = 3.
TEST(SRecordRecord, shortLineIsHandledUpToItsEnd) {
    Load load;
    EXPECT_EQ(load.Parse("S1070000AABBC"), 4);
    EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 4), (Bytes{0xAA, 0xBB, 0xEE, 0xEE}));
    EXPECT_EQ(load.state.highest, 3u);  // the range is the record's claim
}

// One four-byte record is laid on, beyond and below the image, and an eight-byte one across its
// end. The address range follows the record in the file, and the placement counts follow the
// image.
TEST(SRecordRecord, placementAgainstTheImage) {
    const std::string line = Sealed("S3090800000001020304");
    // On the base: stored at index 0.
    Load onBase(kFourMiB, 0x08000000);
    EXPECT_EQ(onBase.Parse(line), 0);
    EXPECT_EQ(Bytes(onBase.bytes.begin(), onBase.bytes.begin() + 5), (Bytes{1, 2, 3, 4, 0xEE}));

    // Beyond a 4 MiB image at 0: dropped and counted, yet summed.
    Load beyond(kFourMiB, 0);
    EXPECT_EQ(beyond.Parse(line), 0);
    EXPECT_EQ(std::count(beyond.bytes.begin(), beyond.bytes.end(), 0xEE), kFourMiB);
    EXPECT_EQ(beyond.placement.outside, 4u);
    EXPECT_EQ(beyond.placement.outsideLow, 0x08000000u);
    EXPECT_EQ(beyond.placement.outsideHigh, 0x08000003u);
    EXPECT_EQ(beyond.checksum, 10u);

    // Across the image's end: the inside part stored, the rest counted.
    Load across(0x10, 0x100);
    // Eight bytes from 0x010C reach 0x0113, while the image covers 0x100 to 0x10F. Four land at
    // indexes 0xC to 0xF and the other four are counted from 0x110 on.
    EXPECT_EQ(across.Parse(Sealed("S10B010C0102030405060708")), 0);
    EXPECT_EQ(Bytes(across.bytes.begin() + 0xB, across.bytes.end()), (Bytes{0xEE, 1, 2, 3, 4}));
    EXPECT_EQ(across.placement.outside, 4u);
    EXPECT_EQ(across.placement.outsideLow, 0x110u);

    // Below the base: read like any other record, so damage shows; nothing is stored.
    Load below(0x100, 0x08000000);
    // The bytes sum to 0x21, so the right checksum would be DE and FF gives code 4, even though
    // nothing of the record belongs to the image.
    EXPECT_EQ(below.Parse("S107100001020304FF"), 4);
    EXPECT_EQ(below.state.lowest, 0x1000u);
    EXPECT_EQ(below.state.highest, 0x1003u);
    EXPECT_EQ(std::count(below.bytes.begin(), below.bytes.end(), 0xEE), 0x100);
    EXPECT_EQ(below.placement.below.count, 4u);
}

// The second record lowers the start to 0x10 and the third rewrites 0x20 and 0x21, ending below
// the known 0x23. Highest must therefore be kept as a maximum, not as the end of the latest
// record, and later bytes overwrite earlier ones.
TEST(SRecordRecord, repeatedRangeDoesNotLowerTheHighest) {
    Load load;
    EXPECT_EQ(load.Parse(Sealed("S107002011223344")), 0);
    EXPECT_EQ(load.Parse(Sealed("S1050010" "5566")), 0);
    EXPECT_EQ(load.Parse(Sealed("S1050020" "7788")), 0);
    EXPECT_EQ(load.state.lowest, 0x10u);
    EXPECT_EQ(load.state.highest, 0x23u);
    EXPECT_EQ(load.bytes[0x20], 0x77);
    EXPECT_EQ(load.bytes[0x23], 0x44);
}

TEST(SRecordRecord, lowerCaseDigitsReadLikeUpperCase) {
    Load upper, lower;
    const std::string line = Sealed("S1130000" "0123456789ABCDEFFEDCBA9876543210");
    std::string lowered = line;
    // Starts behind the type, since a small 's' would be refused with code 1.
    for (std::size_t i = 2; i < lowered.size(); ++i) {
        lowered[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[i])));
    }
    EXPECT_EQ(upper.Parse(line), 0);
    EXPECT_EQ(lower.Parse(lowered), 0);
    EXPECT_EQ(lower.bytes, upper.bytes);
    EXPECT_EQ(lower.bytes[7], 0xEF);
}

// Start records of types 7, 8 and 9 stand between data records here, and data after them is still
// read. The last line has no line end and must be read as well.
TEST(SRecordRead, framingRecordsChangeNothingAndNeverEndTheFile) {
    Load load;
    const RecordFileRead read = load.Read("S00600004844521B\r\nS5030001FB\r\nS9030000FC\r\n" +
                                          Sealed("S1040010AA") + "\r\nS804000000FB\nS70500000000FA\n" +
                                          Sealed("S1040011BB"));
    EXPECT_EQ(read.status, ReadStatus::Completed);
    EXPECT_TRUE(load.errors.empty());
    EXPECT_EQ(load.bytes[0x10], 0xAA);
    EXPECT_EQ(load.bytes[0x11], 0xBB);
    EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.end(), 0xEE), 0x100 - 2);
    EXPECT_EQ(load.low, 0x10u);
    EXPECT_EQ(load.high, 0x11u);
}

// The blank second line counts towards the numbering but is no error, so the unknown type is
// reported as {3, 2} and the wrong checksum as {5, 4}. Reading goes on after both, down to the DD
// of line six.
TEST(SRecordRead, errorsAreReportedWithTheirLine) {
    Load load;
    const std::string text = Sealed("S1040000AA") + "\n\nS40300FC\n" + Sealed("S1040001BB") + "\nS1040002CCFF\n" +
                             Sealed("S1040003DD") + "\n";
    RecordFileRead read = load.Read(text);
    EXPECT_EQ(read.status, ReadStatus::Completed);
    EXPECT_EQ(load.errors, (Errors{{3, 2}, {5, 4}}));
    EXPECT_EQ(read.errorLines, 2);
    EXPECT_EQ(load.bytes[3], 0xDD);

    Load stopped;
    // With false as the second argument reading stops at the first error, so the BB on line four
    // never reaches the image.
    read = stopped.Read(text, false);
    EXPECT_EQ(read.status, ReadStatus::Aborted);
    EXPECT_EQ(stopped.errors, (Errors{{3, 2}}));
    EXPECT_EQ(stopped.bytes[1], 0xEE);
}

// After 65534 blank lines the first bad line is number 65535; the next would be 65536 and wraps to
// 0.
TEST(SRecordRead, lineNumbersCountInSixteenBits) {
    Load load;
    load.Read(std::string(65534, '\n') + "S4 bad\n" + "S6 bad\n");
    EXPECT_EQ(load.errors, (Errors{{65535, 2}, {0, 2}}));
}

TEST(SRecordRead, everyLineEndReadsAndTextAfterTheChecksumIsABadLine) {
    const std::string records[] = {"S104000011EA", "S104000122D8", "S9030000FC"};
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        std::string text;
        for (const std::string& record : records) text += record + end;
        Load load;
        EXPECT_EQ(load.Read(text).errorLines, 0) << end;
        EXPECT_EQ(Bytes(load.bytes.begin(), load.bytes.begin() + 3), (Bytes{0x11, 0x22, 0xEE})) << end;
    }
    Load trailing;
    // A blank after the checksum is accepted, but the letters on lines two and four give code 4.
    // In a whole file even an S9 record is held to its length, unlike when it is parsed alone.
    trailing.Read("S104000011EA \rS104000122D8xx\rS104000233C6\rS9030000FCjunk\rS0030000FC\r");
    EXPECT_EQ(trailing.errors, (Errors{{2, 4}, {4, 4}}));
    EXPECT_EQ(trailing.bytes[2], 0x33);
}

// The two odd values are what a Load's low and high hold before reading. Lines of just two
// characters, such as S9 or S1, are passed over by Read without an error, though Parse answers S1
// with code 4.
TEST(SRecordRead, rangeIsLeftAloneWithoutRecordLines) {
    for (const std::string text : {"", "\r\n\n", "S9\nS1\r\n"}) {
        Load load;
        load.Read(text);
        EXPECT_EQ(load.low, 0x12345678u);
        EXPECT_EQ(load.high, 0x9ABCDEF0u);
        EXPECT_TRUE(load.errors.empty());
    }
    Load header;
    header.Read("S00600004844521B\n");  // a handled line, though it holds no data
    EXPECT_EQ(header.low, 0xFFFFFFFFu);
    EXPECT_EQ(header.high, 0u);
}

TEST(SRecordRead, fromFile) {
    const std::string path = ::testing::TempDir() + "srecord_read.s19";
    std::string error;
    ASSERT_TRUE(ReplaceFile(path, Sealed("S3090800000001020304") + "\r\nS70500000000FA\r\n", error)) << error;
    Load load(0x10, 0x08000000);
    EXPECT_EQ(ReadSRecordFile(path, load.target, load.low, load.high, load.checksum, nullptr).status,
              ReadStatus::Completed);
    EXPECT_EQ(load.bytes[3], 4);
    // Removing the file lets the same path serve as one that cannot be opened.
    std::filesystem::remove(path);

    const RecordFileRead missing = ReadSRecordFile(path, load.target, load.low, load.high, load.checksum, nullptr);
    EXPECT_EQ(missing.status, ReadStatus::CannotOpen);
    EXPECT_FALSE(missing.error.empty());
}

// Forty bytes split into 32 and 8. The counts are 2 + 32 + 1 = 0x23 and 2 + 8 + 1 = 0x0B, and the
// second record starts at address 0x20.
TEST(SRecordWrite, fortyErasedBytesAtZero) {
    const Bytes image(40, 0xFF);
    EXPECT_EQ(SRecordText(image, 0, 0, 39), "S1230000" + std::string(64, 'F') +
                                                "FC\r\n"
                                                "S10B0020FFFFFFFFFFFFFFFFDC\r\n"
                                                "S9030000FC\r\n");
}

// The last address picks one type for the whole text: up to 0xFFFF S1 closed by S9, up to 0xFFFFFF
// S2 closed by S8, above that S3 closed by S7. Ending at 0x1FFFF makes even the record at address
// 0 an S2.
TEST(SRecordWrite, recordTypeFollowsTheLastAddress) {
    const Bytes image(0x20000, 0xFF);
    const struct {
        std::uint32_t base, last;
        std::size_t records;
        std::string firstLine, closing;
    } cases[] = {
        {0, 0x3FFF, 512, "S1230000" + std::string(64, 'F') + "FC", "S9030000FC"},
        {0, 0xFFFF, 2048, "S1230000" + std::string(64, 'F') + "FC", "S9030000FC"},
        {0, 0x1FFFF, 4096, "S224000000" + std::string(64, 'F') + "FB", "S804000000FB"},
        {0x08000000, 0x0800FFFF, 2048, "S32508000000" + std::string(64, 'F') + "F2", "S70500000000FA"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = Lines(SRecordText(image, c.base, c.base, c.last));
        ASSERT_EQ(lines.size(), c.records + 1);
        EXPECT_EQ(lines.front(), c.firstLine);
        EXPECT_EQ(lines.back(), c.closing);
        // Type and count together: equal prefixes show that no record changes type and that all
        // carry 32 data bytes.
        const std::string prefix = c.firstLine.substr(0, 4);
        for (std::size_t i = 0; i < c.records; ++i) ASSERT_EQ(lines[i].substr(0, 4), prefix) << i;
    }
}

// Records are cut from the first address on, not at multiples of 32. From 0xFFFFF1 to 0xFFFFFF
// there are 15 bytes, so the count is 3 + 15 + 1 = 0x13; 33 bytes from 0x1000000 give a full
// record and one with a single byte.
TEST(SRecordWrite, leftoverBytesFormAShorterLastRecord) {
    Bytes image(0x40);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Lines(SRecordText(image, 0xFFFFF0, 0xFFFFF1, 0xFFFFFF)),
              (std::vector<std::string>{Sealed("S213FFFFF1" "0102030405060708090A0B0C0D0E0F"), "S804000000FB"}));
    EXPECT_EQ(Lines(SRecordText(image, 0x1000000, 0x1000000, 0x1000020)),
              (std::vector<std::string>{
                  Sealed("S32501000000" "000102030405060708090A0B0C0D0E0F" "101112131415161718191A1B1C1D1E1F"),
                  Sealed("S30601000020" "20"),
                  "S70500000000FA",
              }));
}

// A last address below the first means no data. The closing record still follows the last address:
// 0x0F gives S9, 0x10000 gives S8 and 0x1000000 gives S7.
TEST(SRecordWrite, emptyRangeWritesOnlyTheClosingRecord) {
    const Bytes image(16);
    EXPECT_EQ(SRecordText(image, 0, 0x10, 0x0F), "S9030000FC\r\n");
    EXPECT_EQ(SRecordText(image, 0, 0x20000, 0x10000), "S804000000FB\r\n");
    EXPECT_EQ(SRecordText(image, 0, 0x2000000, 0x1000000), "S70500000000FA\r\n");
}

// The ranges include a single byte and the top of the 16-, 24- and 32-bit address spaces. In the
// last case the address after the end would wrap to 0, so a loop that compares against it would go
// wrong.
TEST(SRecordWrite, readsBackToTheSameBytesAndRange) {
    const Bytes source = RandomBytes(0x30000, 11);
    const struct {
        std::uint32_t base, first, last;
    } cases[] = {
        {0, 0, 0xFFFF},
        {0, 0x1234, 0x1234},
        {0xFE0000, 0xFE0005, 0xFFFFFF},
        {0x08000000, 0x08000000, 0x0802FFFF},
        {0xFFFD0000, 0xFFFD0001, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Load load(source.size(), c.base);
        const RecordFileRead read = load.Read(SRecordText(source, c.base, c.first, c.last));
        EXPECT_EQ(read.status, ReadStatus::Completed);
        EXPECT_TRUE(load.errors.empty());
        EXPECT_EQ(read.placement.outside, 0u);
        EXPECT_EQ(load.low, c.first);
        EXPECT_EQ(load.high, c.last);
        const std::size_t from = c.first - c.base, to = c.last - c.base + 1;
        EXPECT_TRUE(std::equal(source.begin() + from, source.begin() + to, load.bytes.begin() + from))
            << std::hex << c.first;
        // Bytes in front of the first address must still be fill, since the text holds nothing for
        // them.
        EXPECT_EQ(std::count(load.bytes.begin(), load.bytes.begin() + from, 0xEE), from);
    }
}

TEST(SRecordWrite, fileIsReplacedOrTheReasonGiven) {
    const std::string path = ::testing::TempDir() + "srecord_write.s19";
    const Bytes image = {0x11, 0x22};
    std::string error;
    ASSERT_TRUE(WriteSRecordFile(path, image, 0, 0, 1, error)) << error;
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, contents, error));
    EXPECT_EQ(contents, SRecordText(image, 0, 0, 1));
    std::filesystem::remove(path);

    // The folder does not exist, so the write must return false and leave a reason in the error
    // text.
    EXPECT_FALSE(WriteSRecordFile(::testing::TempDir() + "no/such/dir/x.s19", image, 0, 0, 1, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavrel
