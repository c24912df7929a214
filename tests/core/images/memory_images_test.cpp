/*
 * Checks how the flash, NVM and option images in memory turn into checksums, grid views and panel
 * lines. Each fixture test selects a part first, because the part's profile supplies the flash
 * range, the fill value and the size of the data area that the calls under test read. A test then
 * writes bytes straight into the images, calls one function and reads the outcome from the shared
 * app object: its checksums, its chip fields, its grids or the text lines.
 */
#include "images/memory_images.h"
#include "shell/image_views.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "chips/family_profile.h"
#include "codec/frame_codec.h"

namespace tavrel {
namespace {

using testing::AppFixture;

// The end index is inclusive: 0x61 + 0x62 + 0x63 = 0x126 for indexes 0 to 2. An end below the
// start gives 0, and a null pointer gives 0 even with a range that holds two bytes.
TEST(ByteSum32, sumsAndGuards) {
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(ByteSum32(abc, 0, 2), 0x126u);
    EXPECT_EQ(ByteSum32(abc, 2, 1), 0u);
    EXPECT_EQ(ByteSum32(nullptr, 0x1000000, 0x1000001), 0u);
}

class Images : public AppFixture {};

TEST_F(Images, fillValueByFamily) {
    SelectPart("FG8190Sxx");
    EXPECT_EQ(FillValue(app->chip), 0x00);
    SelectPart("CPT2816QN24-A1");
    EXPECT_EQ(FillValue(app->chip), 0xFF);
    FillImages(app->images, FillValue(app->chip));
    // The last byte of each image is checked, so a fill that stops short would show.
    EXPECT_EQ(app->images.MainFlashImage[kMainFlashImageSize - 1], 0xFF);
    EXPECT_EQ(app->images.NvmImage[4095], 0xFF);
}

TEST_F(Images, reportOf64KiBOfErasedFlash) {
    SelectPart("FG8190Sxx");  // 64 KiB at 0x08000000
    // The fill value of an FG part is 0x00, so the erased state has to be written by hand here.
    std::fill_n(app->images.MainFlashImage.begin(), 0x10000, 0xFF);
    app->loadedFile = {"a.hex", 0x08000000, 0x0800FFFF, 0x00FF0000, ""};
    // Remembering the line count first lets the comparison below cover just the lines the report
    // adds, whatever the panel held before.
    const auto before = lines().size();
    ReportLoadedImage(*app, app->chip.FlashStart, app->chip.FlashEnd);
    EXPECT_EQ(app->checksums.flashCrc, 0x2200);
    // 65536 bytes of 0xFF add up to 0x00FF0000. The 16-bit sum keeps the low half, which is why it
    // reads 0x0000.
    EXPECT_EQ(app->checksums.flashAcc32, 0x00FF0000u);
    EXPECT_EQ(app->checksums.flashAcc, 0x0000);
    const std::vector<std::string> added(lines().begin() + static_cast<std::ptrdiff_t>(before), lines().end());
    EXPECT_EQ(added, (std::vector<std::string>{
                         "",
                         "> 14:03:22 加载文件地址空间   ：0x08000000-0x0800FFFF.",
                         "> 14:03:22 加载文件校验和数据 ：0x00FF0000",
                         "",
                         "> 14:03:22 芯片Code Flash地址空间  ：0x08000000-0x0800FFFF.",
                         "> 14:03:22 芯片Code Flash CRC/ACC CheckSum = 0x2200/0x0000",
                         "",
                     }));
    EXPECT_EQ(app->main.StatusBarX.panels()[0].text, "文件校验和：0x00FF0000");
    EXPECT_EQ(app->main.StatusBarX.panels()[1].text, "芯片校验和：0x0000");

    const auto statusBefore = app->main.StatusBarX.panels()[1].text;
    // Clearing one byte takes 0xFF off the sum, so its low half becomes 0xFF01. The status bar
    // would show that value if the refresh wrote to it.
    app->images.MainFlashImage[0] = 0x00;
    RefreshFlashChecksums(*app, app->chip.FlashStart, app->chip.FlashEnd);
    EXPECT_EQ(app->checksums.flashAcc32, 0x00FF0000u - 0xFF);
    EXPECT_EQ(app->main.StatusBarX.panels()[1].text, statusBefore);  // the status bar stays
}

// Lengths grow in steps of 16 bytes: a last byte at 0x1F needs 32 bytes, one at 0x20 needs 33 and
// is rounded up to 48.
struct OptionCase {
    int lastProgrammed;  // offset in the option area of the last byte other than 0xFF, -1: none
    int expectedLength;
};

TEST_F(Images, extractOptionDataLengths) {
    SelectPart("CPT2816QN24-A1");
    // Past the 128 option bytes sent the length stops at 128 rather than wrap to 0.
    for (const OptionCase c : {OptionCase{0x1F, 32}, OptionCase{0x20, 48}, OptionCase{0x7F, 128},
                               OptionCase{0x80, 128}, OptionCase{0xFF, 128}, OptionCase{-1, 0}}) {
        SCOPED_TRACE(c.lastProgrammed);
        FillImages(app->images, 0xFF);
        if (c.lastProgrammed >= 0) app->images.MainFlashImage[0x10000 + c.lastProgrammed] = 0x12;
        // The option area starts at flash offset 0x10000, address 0x08010000. Extraction takes
        // place only when the loaded file reaches past the flash end, so the high address must lie
        // beyond it.
        app->loadedFile.highAddress = 0x080103FF;
        ExtractOptionData(*app);
        EXPECT_EQ(app->chip.OptionDataLength, c.expectedLength);
        if (c.lastProgrammed >= 0) {
            EXPECT_EQ(app->images.NvmImage[c.lastProgrammed], 0x12);
            EXPECT_EQ(app->images.OptionImage[c.lastProgrammed], 0x12);
        }
    }
}

TEST_F(Images, extractOptionDataLeavesEverythingWhenTheFileStopsAtTheFlashEnd) {
    SelectPart("CPT2816QN24-A1");
    app->images.NvmImage[0] = 0x77;
    app->images.MainFlashImage[0x10000] = 0x12;
    app->loadedFile.highAddress = app->chip.FlashEnd;
    ExtractOptionData(*app);
    EXPECT_EQ(app->images.NvmImage[0], 0x77);
    // 32 is the length that came with the part; copying the 0x12 byte would have made it 16.
    EXPECT_EQ(app->chip.OptionDataLength, 32);
}

TEST_F(Images, flashViewCellsAndRows) {
    SelectPart("FG8190Sxx");
    auto& flash = app->images.MainFlashImage;
    for (int i = 0; i < 16; ++i) flash[i] = static_cast<std::uint8_t>(0x7A + i);  // 0x7A..0x89
    flash[16] = 0x1F;
    flash[17] = 0x20;
    ShowFlashView(*app, app->chip.FlashStart, app->chip.FlashEnd);
    const Grid& grid = app->main.HexViewer;
    // Row 0 is the header, and 64 KiB at 16 bytes a row gives 4096 rows. Column 0 holds the
    // address, 1 to 16 the bytes and 17 the text, where 0x1F becomes a dot and 0x20 stays a space.
    EXPECT_EQ(grid.rowCount(), 1 + 4096);
    EXPECT_EQ(grid.cellText(1, 0), "0x08000000");
    EXPECT_EQ(grid.cellText(1, 1), "7A");
    EXPECT_EQ(grid.cellText(1, 16), "89");
    EXPECT_EQ(grid.cellText(1, 17), "z{|}~\x7F" "..........");  // 0x7F shows as itself
    EXPECT_EQ(grid.cellText(2, 0), "0x08000010");
    EXPECT_EQ(grid.cellText(2, 17).substr(0, 2), ". ");
    EXPECT_EQ(grid.cellText(4096, 0), "0x0800FFF0");
    EXPECT_EQ(grid.cellText(0, 1), "  0");

    // The view keeps what it showed until it is built again.
    flash[0] = 0x00;
    EXPECT_EQ(grid.cellText(1, 1), "7A");
}

TEST_F(Images, flashViewOfAPartialRange) {
    SelectPart("FG8190Sxx");
    // The row count follows the length, 32 / 16 = 2, while the first label is rounded down to a
    // multiple of 16.
    ShowFlashView(*app, 0x08000008, 0x08000027);  // 32 bytes starting mid-row
    EXPECT_EQ(app->main.HexViewer.rowCount(), 1 + 2);
    EXPECT_EQ(app->main.HexViewer.cellText(1, 0), "0x08000000");
    ShowFlashView(*app, 0x08000000, 0x08000010);  // 17 bytes: a partial second row
    EXPECT_EQ(app->main.HexViewer.rowCount(), 1 + 2);
}

TEST_F(Images, nvmViewChecksAndUnchecksTheDataAreaBox) {
    SelectPart("LKS32MC088C8Qx");
    app->images.NvmImage.fill(0xFF);
    const auto before = lines().size();
    ShowNvmView(*app);
    EXPECT_FALSE(app->main.ChkBoxNVM.checked());
    EXPECT_TRUE(app->main.TabSheetEEP.visible());
    EXPECT_EQ(app->main.TabSheetEEP.caption(), "NVM Data");
    EXPECT_EQ(app->main.EEPDataView.rowCount(), 1 + 64);
    EXPECT_EQ(lines()[before], "> 14:03:22 芯片EEP/NVM Data地址空间 = 0x0000-0x03FF.");
    char expected[80];
    std::snprintf(expected, sizeof expected, "> 14:03:22 芯片NVM CRC/ACC CheckSum = 0x%04X/0xFC00",
                  FrameCrc(app->images.NvmImage.data(), 0, 1023));  // 1024 x 0xFF sums to 0x3FC00
    EXPECT_EQ(lines()[before + 1], expected);
    EXPECT_EQ(app->checksums.nvmAcc, 0xFC00);

    // The last byte of the 1024-byte area is enough to tick the box; the byte right after it must
    // not count.
    app->images.NvmImage[1023] = 0x00;
    ShowNvmView(*app);
    EXPECT_TRUE(app->main.ChkBoxNVM.checked());
    app->images.NvmImage[1023] = 0xFF;
    app->images.NvmImage[1024] = 0x00;  // beyond the part's data area
    ShowNvmView(*app);
    EXPECT_FALSE(app->main.ChkBoxNVM.checked());
}

TEST_F(Images, nvmViewOfAPartWithoutDataAreaHidesTheTab) {
    SelectPart("FG8190Sxx");
    // Ticked beforehand, so the test proves that the view clears the box rather than finding it
    // clear.
    app->main.ChkBoxNVM.setChecked(true);
    ShowNvmView(*app);
    EXPECT_FALSE(app->main.TabSheetEEP.visible());
    EXPECT_FALSE(app->main.ChkBoxNVM.checked());
    EXPECT_EQ(lastLine(), "> 14:03:22 芯片NVM CRC/ACC CheckSum = 0x0000/0x0000");
}

TEST_F(Images, optionViewAlwaysShows64Rows) {
    SelectPart("CPT2816QN24-A1");
    app->main.ChkBoxNVM.setChecked(true);
    // Building the view twice shows that rows are replaced, not appended. Row 64 starts at
    // 0x08010000 + 63 * 16 = 0x080103F0.
    ShowOptionView(*app);
    ShowOptionView(*app);
    EXPECT_EQ(app->main.EEPDataView.rowCount(), 1 + 64);
    EXPECT_EQ(app->main.TabSheetEEP.caption(), "Option Data");
    EXPECT_EQ(app->main.EEPDataView.cellText(64, 0), "0x080103F0");
    EXPECT_TRUE(app->main.ChkBoxNVM.checked());  // not touched
}

}  // namespace
}  // namespace tavrel
