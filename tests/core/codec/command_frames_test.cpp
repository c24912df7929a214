/*
 * Writes an offline record to its fixed-size byte form, reads it back and compares the two field
 * by field. SampleRecord supplies one fully filled record, WriteOfflineRecord turns it into
 * kOfflineRecordSize bytes, and ReadOfflineRecord rebuilds it for ExpectSameFields.
 * OfflineRecordIntact is tried both on freshly written bytes and on copies with one bit flipped.
 */
#include "codec/command_frames.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace tavrel {
namespace {

// Neighbouring fields mostly hold different nonzero values, so a field that is skipped, swapped or
// read at the wrong offset shows up as a mismatch instead of matching by luck.
OfflineRecord SampleRecord() {
    OfflineRecord r;
    ChipCodes& chip = r.block.chip;
    chip.modelCode = 0x0C;
    chip.familyCode = 0x41;
    chip.catalogIndex = 7;
    chip.familyFlags = 0x81;
    chip.flashKB = 256;
    chip.pageCount = 128;
    chip.pageSize = 2048;
    chip.nvmSize = 1024;
    chip.flashStart = 0x08000000;
    chip.nvmStart = 0x08080000;
    chip.optionDataLength = 48;
    ProgrammingSettings& s = r.block.settings;
    s.snFlags = 0x21;
    s.interfaceFlags = 2;
    s.powerFlags = 3;
    s.memoryFlags = 4;
    s.checkFlags = 5;
    s.powerUpTime = 10;
    s.powerDownTime = 11;
    s.chipInTime = 12;
    s.chipOutTime = 13;
    s.autoDetect = 1;
    s.runTime = 0x1234;
    s.countLimitOn = 1;
    // Four different bytes, so a wrong byte order or a cut to 16 bits can't go unnoticed.
    s.countLimit = 0xA1B2C3D4;
    s.snEnabled = 1;
    s.snSize = 4;
    s.snIncrement = 3;
    s.snAddress = 0x0800F000;
    s.snValue = 0x00C0FFEE;
    r.block.sums = {0x1111, 0x2222, 0x3333, 0x4444};
    r.block.projectWords = {0xAAAA, 0xBBBB, 0xCCCC};
    r.block.randomByte = 0x77;
    r.block.blockWord = 0xFEDC;
    r.fileChecksum = 0x12345678;
    for (std::size_t i = 0; i < r.optionBytes.size(); ++i) r.optionBytes[i] = static_cast<std::uint8_t>(i * 3);
    // Mixing Chinese characters with ASCII takes multi-byte text through the round trip too.
    r.chipName = "芯片A";
    r.product = "产品 plus";
    for (std::size_t i = 0; i < r.randomBytes.size(); ++i) r.randomBytes[i] = static_cast<std::uint8_t>(200 - i);
    return r;
}

// Each std::tie pair compares a whole group at once, so both sides must list the same fields in
// the same order. A field added to the record stays unchecked until it is listed here.
void ExpectSameFields(const OfflineRecord& a, const OfflineRecord& b) {
    const ChipCodes &x = a.block.chip, &y = b.block.chip;
    EXPECT_EQ(std::tie(x.modelCode, x.familyCode, x.catalogIndex, x.familyFlags, x.flashKB, x.pageCount, x.pageSize,
                       x.nvmSize, x.flashStart, x.nvmStart, x.optionDataLength),
              std::tie(y.modelCode, y.familyCode, y.catalogIndex, y.familyFlags, y.flashKB, y.pageCount, y.pageSize,
                       y.nvmSize, y.flashStart, y.nvmStart, y.optionDataLength));
    const ProgrammingSettings &s = a.block.settings, &t = b.block.settings;
    EXPECT_EQ(std::tie(s.snFlags, s.interfaceFlags, s.powerFlags, s.memoryFlags, s.checkFlags, s.powerUpTime,
                       s.powerDownTime, s.chipInTime, s.chipOutTime, s.autoDetect, s.runTime, s.countLimitOn,
                       s.countLimit, s.snEnabled, s.snSize, s.snIncrement, s.snAddress, s.snValue),
              std::tie(t.snFlags, t.interfaceFlags, t.powerFlags, t.memoryFlags, t.checkFlags, t.powerUpTime,
                       t.powerDownTime, t.chipInTime, t.chipOutTime, t.autoDetect, t.runTime, t.countLimitOn,
                       t.countLimit, t.snEnabled, t.snSize, t.snIncrement, t.snAddress, t.snValue));
    EXPECT_EQ(std::tie(a.block.sums.flashCrc, a.block.sums.flashAcc, a.block.sums.nvmCrc, a.block.sums.nvmAcc),
              std::tie(b.block.sums.flashCrc, b.block.sums.flashAcc, b.block.sums.nvmCrc, b.block.sums.nvmAcc));
    EXPECT_EQ(a.block.projectWords, b.block.projectWords);
    EXPECT_EQ(a.block.randomByte, b.block.randomByte);
    EXPECT_EQ(a.block.blockWord, b.block.blockWord);
    EXPECT_EQ(a.fileChecksum, b.fileChecksum);
    EXPECT_EQ(a.optionBytes, b.optionBytes);
    EXPECT_EQ(a.chipName, b.chipName);
    EXPECT_EQ(a.product, b.product);
    EXPECT_EQ(a.randomBytes, b.randomBytes);
}

TEST(OfflineRecord, ReadsBackEveryFieldItWrote) {
    const OfflineRecord written = SampleRecord();
    std::array<std::uint8_t, kOfflineRecordSize> bytes{};
    WriteOfflineRecord(written, bytes.data());
    // ASSERT ends the test here, so fields are not compared on bytes that already fail their
    // checks.
    ASSERT_TRUE(OfflineRecordIntact(bytes.data()));
    ExpectSameFields(ReadOfflineRecord(bytes.data()), written);
}

// Empty texts don't survive the round trip unchanged, so they are checked here and not through
// ExpectSameFields.
TEST(OfflineRecord, EmptyTextsTravelAsQuestionMarks) {
    OfflineRecord written = SampleRecord();
    written.chipName.clear();
    written.product.clear();
    std::array<std::uint8_t, kOfflineRecordSize> bytes{};
    WriteOfflineRecord(written, bytes.data());
    const OfflineRecord read = ReadOfflineRecord(bytes.data());
    EXPECT_EQ(read.chipName, "?");
    EXPECT_EQ(read.product, "?");
}

TEST(OfflineRecord, AnyChangedByteBreaksItsChecks) {
    std::array<std::uint8_t, kOfflineRecordSize> bytes{};
    WriteOfflineRecord(SampleRecord(), bytes.data());
    // Samples four offsets, which index the array directly and so need a record of at least 512
    // bytes.
    for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{509}, std::size_t{511}}) {
        // A fresh copy each time keeps one flipped bit per try, so two changes can't cancel out.
        auto damaged = bytes;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(OfflineRecordIntact(damaged.data())) << at;
    }
}

}  // namespace
}  // namespace tavrel
