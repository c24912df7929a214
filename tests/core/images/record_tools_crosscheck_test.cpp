// Our readers and writers against independent ones: srec_cat and objcopy write files our
// readers must load, and read files our writers produce.

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "images/file_io.h"
#include "images/object_records.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The seed fixes the sequence, and the standard defines the output of mt19937 exactly, so a
// failing case can be repeated with the same bytes on another machine.
Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Gives text such as 0x08000000, a form that both tools accept as an address.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The shell's exit status tells whether the name can be run. The name goes into the command line
// unquoted, so pass plain program names only.
bool ToolPresent(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class RecordTools : public ::testing::Test {
protected:
    // A missing tool skips the test rather than failing it. The skip leaves SetUp before dir_ is
    // set, and TearDown still runs, which is why it checks for an empty path.
    void SetUp() override {
        if (!ToolPresent("srec_cat")) GTEST_SKIP() << "srec_cat not installed (Debian package srecord)";
        if (!ToolPresent("objcopy")) GTEST_SKIP() << "objcopy not installed (Debian package binutils)";
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // final folder name is known only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-records-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    // Runs a tool inside the scratch folder; a failure carries the tool's own words.
    ::testing::AssertionResult Run(const std::string& command) const {
        const std::string log = File("tool.log");
        // The folder and log paths are quoted in case the temporary path contains spaces. Standard
        // error joins the log, as tools report their failures there.
        const int status = std::system(("cd '" + dir_.string() + "' && " + command + " >'" + log + "' 2>&1").c_str());
        if (status == 0) return ::testing::AssertionSuccess();
        std::string output, error;
        ReadWholeFile(log, output, error);
        return ::testing::AssertionFailure() << command << "\n" << output;
    }

    void WriteBytes(const std::string& name, const Bytes& bytes) const {
        std::string error;
        // ASSERT leaves only this helper, not the test that called it; the test goes on with the
        // failure recorded.
        ASSERT_TRUE(ReplaceFile(File(name), std::string(bytes.begin(), bytes.end()), error)) << error;
    }
    // EXPECT is used because ASSERT needs a function that returns void.
    Bytes ReadBytes(const std::string& name) const {
        std::string contents, error;
        EXPECT_TRUE(ReadWholeFile(File(name), contents, error)) << name << ": " << error;
        return Bytes(contents.begin(), contents.end());
    }

    bool Holds(const std::string& name, const std::string& text) const {
        const Bytes contents = ReadBytes(name);
        // An empty text is found at position 0, so a case with the mark "" passes without
        // demanding any particular form.
        return std::string(contents.begin(), contents.end()).find(text) != std::string::npos;
    }

    // Loads a file written by a tool holding `expected` at base; no line may be refused.
    template <typename Reader>
    void ExpectLoads(Reader read, const std::string& name, std::uint32_t base, const Bytes& expected) const {
        // The 64 extra bytes of 0xEE behind the data show whether the reader writes past the end
        // of what the file holds.
        Bytes image(expected.size() + 64, 0xEE);
        std::uint32_t low = 0, high = 0, checksum = 0;
        std::vector<std::pair<int, int>> errors;
        const RecordFileRead result = read(File(name), ImageTarget{image, base}, low, high, checksum,
                                           [&](int line, int code) {
                                               errors.emplace_back(line, code);
                                               return true;
                                           });
        EXPECT_EQ(result.status, ReadStatus::Completed) << name;
        // The message is built only when the check fails, so front() is not reached with an empty
        // list.
        EXPECT_TRUE(errors.empty()) << name << ": line " << errors.front().first << " code " << errors.front().second;
        EXPECT_EQ(result.placement.outside, 0u) << name;
        EXPECT_EQ(low, base) << name;
        // The high address is the last byte used, not one past it: 0xC000 bytes at 0 end at
        // 0xBFFF.
        EXPECT_EQ(high, base + expected.size() - 1) << name;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin())) << name;
        EXPECT_EQ(std::count(image.begin() + static_cast<std::ptrdiff_t>(expected.size()), image.end(), 0xEE), 64)
            << name;
        // The checksum expected from the readers is the plain 32-bit sum of the data bytes,
        // without the record bytes around them.
        std::uint32_t sum = 0;
        for (std::uint8_t b : expected) sum += b;
        EXPECT_EQ(checksum, sum) << name;
    }

    std::filesystem::path dir_;
};

// Where a tool places a random binary, and a line each tool must have written for the case
// to cover the form it was chosen for ("" when any form will do).
struct Placement {
    std::uint32_t base;
    std::size_t size;
    // Marks begin with a line feed so that they match only at the start of a line. Those for
    // objcopy's HEX files expect CR LF, those for srec_cat a bare LF.
    std::string srecCatMark, objcopyMark;
};

// Above 64 KiB the tools choose different address records. For 0x30000 srec_cat writes type 04
// with 0003, the upper half of the address; objcopy writes type 02 with 2000, a segment worth
// 0x2000 * 16 = 0x20000. The reader must place the bytes alike from both.
TEST_F(RecordTools, intelHexFromSrecCatAndObjcopyLoadsTheSameBytes) {
    const Placement cases[] = {
        {0, 0xC000, "", ""},
        {0x10000, 0x30000, "\n:020000040003F7", "\r\n:020000022000DC\r\n"},  // type 04 against type 02
        {0x08000000, 0x30000, "\n:020000040802F0", "\r\n:020000040802F0\r\n"},
        {0x0800FF11, 0x10101, "", ""},  // odd start, odd length
    };
    for (const Placement& c : cases) {
        const Bytes data = RandomBytes(c.size, c.base ^ 1);
        WriteBytes("in.bin", data);
        ASSERT_TRUE(Run("srec_cat in.bin -binary -offset " + Hex(c.base) + " -o srec_cat.hex -intel"));
        ASSERT_TRUE(Run("objcopy -I binary -O ihex --change-addresses " + Hex(c.base) + " in.bin objcopy.hex"));
        // Checked before loading, so a tool version that writes another form fails here and does
        // not quietly drop the case from the coverage.
        EXPECT_TRUE(Holds("srec_cat.hex", c.srecCatMark)) << c.srecCatMark;
        EXPECT_TRUE(Holds("objcopy.hex", c.objcopyMark)) << c.objcopyMark;
        ExpectLoads(ReadIntelHexFile, "srec_cat.hex", c.base, data);
        ExpectLoads(ReadIntelHexFile, "objcopy.hex", c.base, data);
    }
}

// The last address decides the record type: 0x7FFF fits the 16 bits of S1, 0x30002 needs the 24
// bits of S2, and 0x08000000 the 32 bits of S3.
TEST_F(RecordTools, sRecordsFromSrecCatAndObjcopyLoadTheSameBytes) {
    const Placement cases[] = {
        {0, 0x8000, "\nS1", "\nS1"},
        {0x10003, 0x20000, "\nS2", "\nS2"},
        {0x08000000, 0x30000, "\nS3", "\nS3"},
    };
    for (const Placement& c : cases) {
        const Bytes data = RandomBytes(c.size, c.base ^ 2);
        WriteBytes("in.bin", data);
        ASSERT_TRUE(Run("srec_cat in.bin -binary -offset " + Hex(c.base) + " -o srec_cat.s19 -motorola"));
        ASSERT_TRUE(Run("objcopy -I binary -O srec --change-addresses " + Hex(c.base) + " in.bin objcopy.s19"));
        EXPECT_TRUE(Holds("srec_cat.s19", c.srecCatMark)) << c.srecCatMark;
        EXPECT_TRUE(Holds("objcopy.s19", c.objcopyMark)) << c.objcopyMark;
        ExpectLoads(ReadSRecordFile, "srec_cat.s19", c.base, data);
        ExpectLoads(ReadSRecordFile, "objcopy.s19", c.base, data);
    }
}

// Both ends are included, so the size is last - first + 1.
struct Span {
    std::uint32_t first, last;
};

// The ranges sit on the edges where the writers must change form. 0xFFF0 to 0x1001F is 48 bytes,
// 16 below the 64 KiB boundary and 32 above it.
const Span kWriteCases[] = {
    {0, 0x7FFF},                 // 16-bit HEX, S1
    {0x1234, 0xFFFF},
    {0xFFF0, 0x1001F},           // a record split at the 64 KiB boundary; S2
    {0x10000, 0x3FFFF},
    {0x00FFFF00, 0x01000FFF},    // S3 from just below 16 MiB
    {0x08000000, 0x0802FFFF},
    {0x08000005, 0x0800FFFF},    // ends on a boundary: a trailing address record
};

TEST_F(RecordTools, ourIntelHexReadsBackThroughSrecCatAndObjcopy) {
    for (const Span& c : kWriteCases) {
        const Bytes data = RandomBytes(c.last - c.first + 1, c.first ^ 3);
        std::string error;
        ASSERT_TRUE(WriteIntelHexFile(File("ours.hex"), data, c.first, c.first, c.last, error)) << error;
        // srec_cat's binary output starts at address 0 and would fill everything below the data,
        // so the data is moved down to 0 first. objcopy starts at the lowest address used and
        // needs no shift.
        ASSERT_TRUE(Run("srec_cat ours.hex -intel -offset -" + Hex(c.first) + " -o srec_cat.bin -binary"));
        ASSERT_TRUE(Run("objcopy -I ihex -O binary ours.hex objcopy.bin"));
        EXPECT_EQ(ReadBytes("srec_cat.bin"), data) << Hex(c.first);
        EXPECT_EQ(ReadBytes("objcopy.bin"), data) << Hex(c.first);
    }
}

// Both tools check the writer on their own, so a mistake that our reader and writer share cannot
// cancel out.
TEST_F(RecordTools, ourSRecordsReadBackThroughSrecCatAndObjcopy) {
    for (const Span& c : kWriteCases) {
        const Bytes data = RandomBytes(c.last - c.first + 1, c.first ^ 4);
        std::string error;
        ASSERT_TRUE(WriteSRecordFile(File("ours.s19"), data, c.first, c.first, c.last, error)) << error;
        ASSERT_TRUE(Run("srec_cat ours.s19 -motorola -offset -" + Hex(c.first) + " -o srec_cat.bin -binary"));
        ASSERT_TRUE(Run("objcopy -I srec -O binary ours.s19 objcopy.bin"));
        EXPECT_EQ(ReadBytes("srec_cat.bin"), data) << Hex(c.first);
        EXPECT_EQ(ReadBytes("objcopy.bin"), data) << Hex(c.first);
    }
}

}  // namespace
}  // namespace tavrel
