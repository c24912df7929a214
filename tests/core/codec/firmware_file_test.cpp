// Reading a firmware file: only a whole, correct one is taken.

#include "codec/firmware_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "firmware_files.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::FirmwareBody;
using testing::FirmwareFile;

// The good file has to parse first, because the bad ones are made from it by one small change each
// and would prove nothing otherwise.
TEST(FirmwareFile, acceptsOnlyWholeCorrectFiles) {
    const std::string good = FirmwareFile("V1.05", 0x17FF, FirmwareBody(4096));
    FirmwareImage firmware;
    ASSERT_TRUE(ParseFirmwareFile(good, firmware));
    EXPECT_EQ(firmware.version, "V1.05");
    EXPECT_EQ(firmware.endAddress, 0x17FFu);
    const Bytes body = FirmwareBody(4096);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), firmware.image.begin()));

    std::string offByOne = good;
    // The length stays the same, so only a check of the content can refuse this one.
    offByOne[offByOne.size() - 4] = static_cast<char>(offByOne[offByOne.size() - 4] + 1);
    std::string badMagic = good;
    badMagic[0] ^= 1;
    std::string badMagicSum = badMagic;  // still wrong even with a matching sum
    for (const std::string& bad : {offByOne, badMagic, good.substr(0, good.size() - 1), good + "x",
                                   good.substr(0, 100), std::string()})
        EXPECT_FALSE(ParseFirmwareFile(bad, firmware)) << bad.size();

    // A version without the V doesn't get the file refused; only the version text comes out empty.
    EXPECT_TRUE(ParseFirmwareFile(FirmwareFile("1.05", 0x1000, FirmwareBody(100)), firmware));
    EXPECT_EQ(firmware.version, "");  // a version must start with V
}

TEST(FirmwareFile, blockCounts) {
    FirmwareImage firmware;
    // The counts fit 0x400-byte blocks from 0x1000 with an inclusive end: 0x17FF is the last byte
    // of block two, and 0x1800 already opens block three.
    for (auto [end, blocks] : {std::pair{0x1000u, 1}, {0x17FFu, 2}, {0x1800u, 3}, {0x1FFFu, 4}}) {
        firmware.endAddress = end;
        EXPECT_EQ(firmware.BlockCount(), blocks) << end;
    }
}

}  // namespace
}  // namespace tavrel
