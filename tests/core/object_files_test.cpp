/*
 * Exercises loading and saving of the flash and NVM images with real files in a temporary folder.
 * A typical load test selects a part, opens a file built by Pattern, then compares image bytes,
 * the recorded address range and the checksum with values worked out from the same data. The part
 * comes first because the fill, the base address and the image sizes expected here depend on it.
 * Some tests call the load and save functions directly; others click the main form and queue their
 * file choices and dialog scripts before the click.
 */
#include "images/object_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <numeric>

#include "app_fixture.h"
#include "file_faults.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

// Byte 0 equals the seed and each next byte is 7 higher modulo 256, so seed 6 gives 6, 13, 20. As
// 7 is odd, the sequence repeats only after 256 bytes, which makes a shifted or missing byte show
// up.
std::string Pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    return bytes;
}

std::uint32_t Sum(const std::string& bytes) {
    // The cast to an unsigned byte matters where char is signed: 0xFF has to add 255, not subtract
    // 1.
    return std::accumulate(bytes.begin(), bytes.end(), 0u,
                           [](std::uint32_t s, char c) { return s + static_cast<std::uint8_t>(c); });
}

class ObjectFiles : public testing::AppFixture {
protected:
    // Stands in for the address dialog: the load gets a callback that yields this offset, and
    // nullopt means no address was confirmed.
    BinOffsetSource Offset(std::optional<std::uint32_t> offset) {
        return [offset] { return offset; };
    }
    const auto& flash() { return app->images.MainFlashImage; }
    testing::TempDir dir;
};

TEST(FormatByExtension, choosesByTheExtensionOnly) {
    // Case is ignored and only the last extension counts, so a dot in a folder name does not. An
    // S-record extension is S1 followed by at least one digit: S10 and S195 pass, while S1, S1x
    // and S28 do not.
    const struct {
        const char* path;
        ObjectFormat format;
    } cases[] = {
        {"a.hex", ObjectFormat::IntelHex},   {"a.HEX", ObjectFormat::IntelHex}, {"a.Hex", ObjectFormat::IntelHex},
        {"a.s19", ObjectFormat::SRecord},    {"a.S10", ObjectFormat::SRecord},  {"a.S195", ObjectFormat::SRecord},
        {"a.S28", ObjectFormat::None},       {"a.S1", ObjectFormat::None},      {"a.S1x", ObjectFormat::None},
        {"a.bin", ObjectFormat::Binary},     {"a.BIN", ObjectFormat::Binary},   {"a.mot", ObjectFormat::None},
        {"noextension", ObjectFormat::None}, {"dir.hex/file", ObjectFormat::None},
        {"/tmp/x.tar.hex", ObjectFormat::IntelHex},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatByExtension(c.path), c.format) << c.path;
}

TEST_F(ObjectFiles, binAtOffsetZero) {
    SelectPart("LKS32MC088C8Tx");
    const std::string data = Pattern(4096, 1);
    OpenObjectFile(*app, dir.write("a.bin", data), Offset(0));
    EXPECT_EQ(flash()[0], static_cast<std::uint8_t>(data[0]));
    EXPECT_EQ(flash()[0xFFF], static_cast<std::uint8_t>(data[0xFFF]));
    EXPECT_EQ(flash()[0x1000], 0xFF);  // the fill of a non-FG part
    EXPECT_EQ(app->loadedFile.lowAddress, 0u);
    EXPECT_EQ(app->loadedFile.highAddress, 0xFFFu);
    EXPECT_EQ(app->loadedFile.fileChecksum, Sum(data));
    EXPECT_EQ(app->loadedFile.fileName, "a.bin");
    EXPECT_EQ(app->main.ProductEdit.text(), "a.bin");
    EXPECT_EQ(app->main.StatusBarX.panels()[2].text, dir.file("a.bin"));
    EXPECT_TRUE(app->state.fileLoaded);
    EXPECT_EQ(app->main.HexViewer.rowCount(), 1 + 4096);
}

TEST_F(ObjectFiles, binAtAnUnalignedOffsetIsPlacedOnTheRowBelow) {
    SelectPart("FG8190Sxx");
    const std::string data = Pattern(256, 2);
    OpenObjectFile(*app, dir.write("a.bin", data), Offset(0x8008));
    // The data starts at 0x8000, the offset rounded down to its row, while the recorded range
    // keeps the offset as given plus the part's base: 0x08000000 + 0x8008, and 255 more for the
    // last byte.
    EXPECT_EQ(flash()[0x8000], static_cast<std::uint8_t>(data[0]));
    EXPECT_EQ(flash()[0x7FFF], 0x00);  // FG fill
    EXPECT_EQ(app->loadedFile.lowAddress, 0x08008008u);
    EXPECT_EQ(app->loadedFile.highAddress, 0x08008107u);
}

TEST_F(ObjectFiles, emptyBinEndsOneBelowItsStart) {
    SelectPart("LKS32MC088C8Tx");
    OpenObjectFile(*app, dir.write("e.bin", ""), Offset(0x100));
    // The high address is start plus size minus one, so zero bytes at 0x100 give 0xFF. A high
    // address below the low one therefore marks an empty range.
    EXPECT_EQ(app->loadedFile.lowAddress, 0x100u);
    EXPECT_EQ(app->loadedFile.highAddress, 0xFFu);
}

TEST_F(ObjectFiles, binLargerThanOneMiBLoadsItsFirstMiB) {
    SelectPart("LKS32MC088C8Tx");
    const std::string data = Pattern(0x100000 + 10, 3);
    OpenObjectFile(*app, dir.write("big.bin", data), Offset(0));
    EXPECT_EQ(app->loadedFile.highAddress, 0xFFFFFu);
    // The ten bytes past the limit run from 3 to 66 and would add 345 to the sum; they must count
    // neither here nor in the image.
    EXPECT_EQ(app->loadedFile.fileChecksum, Sum(data.substr(0, 0x100000)));
    EXPECT_EQ(flash()[0x100000], 0xFF);
}

TEST_F(ObjectFiles, loadMoreAddsToTheImageAndTheChecksum) {
    SelectPart("LKS32MC088C8Tx");
    const std::string first = Pattern(64, 4), second = Pattern(32, 5);
    OpenObjectFile(*app, dir.write("a.bin", first), Offset(0));
    LoadMoreObjectFile(*app, dir.write("b.bin", second), Offset(0x1000));
    EXPECT_EQ(flash()[0], static_cast<std::uint8_t>(first[0]));
    EXPECT_EQ(flash()[0x1000], static_cast<std::uint8_t>(second[0]));
    // The checksum grows across both files and the first file's name stays, but the address range
    // is that of the second file alone: 0x1000 + 32 - 1 = 0x101F.
    EXPECT_EQ(app->loadedFile.fileChecksum, Sum(first) + Sum(second));
    EXPECT_EQ(app->loadedFile.lowAddress, 0x1000u);
    EXPECT_EQ(app->loadedFile.highAddress, 0x101Fu);
    EXPECT_EQ(app->loadedFile.fileName, "a.bin");
}

TEST_F(ObjectFiles, aFileThatCannotBeOpenedChangesNothing) {
    SelectPart("LKS32MC088C8Tx");
    OpenObjectFile(*app, dir.write("a.bin", Pattern(64, 6)), Offset(0));
    // Cleared by hand after the good load, so that a failed open which wrongly sets the flag is
    // noticed.
    app->state.fileLoaded = false;
    const auto checksum = app->loadedFile.fileChecksum;
    const auto before = lines().size();
    // One name for each format, since each has to report a failed open in the same way: an error
    // prompt with the path and the system's reason, and no new message line.
    for (const char* name : {"missing.hex", "missing.s19", "missing.bin"}) {
        EXPECT_FALSE(OpenObjectFile(*app, dir.file(name), Offset(0)).loaded);
        EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
        EXPECT_NE(fakes.prompts.shown.back().text.find(dir.file(name)), std::string::npos);
        EXPECT_NE(fakes.prompts.shown.back().text.find("No such file"), std::string::npos);
    }
    EXPECT_EQ(flash()[0], 7 * 0 + 6);  // not refilled
    EXPECT_EQ(app->loadedFile.fileChecksum, checksum);
    EXPECT_FALSE(app->state.fileLoaded);
    EXPECT_EQ(lines().size(), before);
}

TEST_F(ObjectFiles, binWithoutAConfirmedAddressIsRefused) {
    SelectPart("LKS32MC088C8Tx");
    const auto before = app->images.MainFlashImage[0];
    EXPECT_FALSE(OpenObjectFile(*app, dir.write("a.bin", Pattern(16, 9)), Offset(std::nullopt)).loaded);
    EXPECT_EQ(app->images.MainFlashImage[0], before);
    EXPECT_FALSE(app->state.fileLoaded);
    // The refusal is reported as a message line.
    EXPECT_NE(lastLine().find("not loaded"), std::string::npos);
}

TEST_F(ObjectFiles, binOffsetDialogOfTheDesktop) {
    SelectPart("FG8190Sxx");
    // The script must be queued before the click, because the dialog opens and closes within it.
    // The typed address includes the base, so 0x08000100 lands at image index 0x100.
    fakes.dialogs.scripts.push_back([](Form& form) {
        auto& dialog = static_cast<TFormOfsAddr&>(form);
        EXPECT_EQ(dialog.EditOfsAddr.text(), "0x08000000");
        dialog.EditOfsAddr.setText("0x08000100");
        dialog.BitBtn1.click();
    });
    fakes.prompts.fileChoices.push_back(FileChoice{dir.write("a.bin", Pattern(16, 1)), 5});
    app->main.SpdBtnOpen.click();
    EXPECT_EQ(app->loadedFile.lowAddress, 0x08000100u);
    EXPECT_EQ(app->images.MainFlashImage[0x100], 1);
}

TEST_F(ObjectFiles, openNeedsAChip) {
    app->main.SpdBtnOpen.click();
    app->main.SpdBtnLoadMore.click();
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "请先选择芯片型号！");
}

TEST_F(ObjectFiles, unknownExtensionLoadsNothingButCarriesOn) {
    SelectPart("LKS32MC088C8Tx");
    // The load counts as done although no format matched; the checksum of 0 shows that no byte of
    // the text was summed.
    EXPECT_TRUE(OpenObjectFile(*app, dir.write("a.txt", "hello"), Offset(0)).loaded);
    EXPECT_TRUE(app->state.fileLoaded);
    EXPECT_EQ(app->loadedFile.fileChecksum, 0u);
}

TEST_F(ObjectFiles, nvmDataLoadsCappedAndLeavesTheFileChecksum) {
    SelectPart("LKS32MC088C8Tx");
    // An arbitrary marker: the NVM load must leave the flash file's checksum alone.
    app->loadedFile.fileChecksum = 1234;
    const std::string data = Pattern(5000, 7);
    LoadNvmDataFile(*app, dir.write("n.bin", data));
    EXPECT_EQ(app->images.NvmImage[4095], static_cast<std::uint8_t>(data[4095]));
    EXPECT_EQ(app->loadedFile.fileChecksum, 1234u);
    EXPECT_TRUE(app->main.ChkBoxNVM.checked());
}

TEST_F(ObjectFiles, nvmDataDialogCancelledLeavesTheImage) {
    SelectPart("LKS32MC088C8Tx");
    app->images.NvmImage[5] = 0x12;
    app->main.LoadNVMDataFile1.click();  // no file chosen
    EXPECT_EQ(app->images.NvmImage[5], 0x12);
}

TEST_F(ObjectFiles, saveMemoryAsBinCoversTheWholeFlash) {
    SelectPart("LKS32MC088C6Tx ");  // 32 KiB
    std::string error;
    ASSERT_TRUE(SaveFlashImage(*app, dir.file("out.bin"), 1, error)) << error;
    EXPECT_EQ(testing::TempDir::read(dir.file("out.bin")).size(), 32u * 1024);
}

TEST_F(ObjectFiles, saveNvmIsRawWhateverTheFilter) {
    SelectPart("SC32F5264LF1G");  // 512 NVM bytes
    // Both the extension and the filter suggest hex, yet exactly 512 bytes come out; hex text
    // would need at least two characters per byte.
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("nvm.hex"), 2});
    app->main.SaveNVMDatatoFile1.click();
    EXPECT_EQ(testing::TempDir::read(dir.file("nvm.hex")).size(), 512u);

    SelectPart("FG8190Sxx");  // no data area: an empty file
    std::string error;
    ASSERT_TRUE(SaveNvmImage(*app, dir.file("empty.bin"), error));
    EXPECT_TRUE(testing::TempDir::read(dir.file("empty.bin")).empty());
}

TEST_F(ObjectFiles, aSaveThatFailsMidwayLeavesTheOldFileAndSaysWhy) {
    SelectPart("LKS32MC088C8Tx");  // 64 KiB
    const std::string target = dir.write("keep.bin", "old contents");
    std::string error;
    bool saved = true;
    {
        // The 64 KiB image exceeds this limit, so the write breaks off partway. The inner block
        // confines the limit to the save.
        testing::FileSizeLimit limit(4096);
        saved = SaveFlashImage(*app, target, 1, error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(testing::TempDir::read(target), "old contents");
    // Only keep.bin may remain in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST_F(ObjectFiles, saveIntoAMissingFolderReportsTheError) {
    SelectPart("LKS32MC088C8Tx");
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("no/such/dir/out.bin"), 1});
    app->main.SaveFile1.click();
    // Stops the test here if no prompt came, as back() on an empty list is undefined.
    ASSERT_FALSE(fakes.prompts.shown.empty());
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
    EXPECT_NE(fakes.prompts.shown.back().text.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace tavrel
