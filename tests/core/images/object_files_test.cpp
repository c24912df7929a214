/*
 * Exercises loading and saving of BIN, Intel HEX and S-record files, both through the command
 * functions and through the window's buttons and menu items. Each load test writes a file into a
 * temporary folder, opens it for a selected part and then checks three things together: the result
 * code, the bytes in the images and the loaded-file record. Prompts, file choices and dialogs are
 * fakes fed from queues, so answers have to be queued before the call that asks. Many tests load a
 * good file first, because a refused load must leave its bytes, name and checksum in place.
 */
#include "shell/object_file_commands.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <numeric>
#include <vector>

#include "app_fixture.h"
#include "file_faults.h"
#include "images/file_io.h"
#include "images/object_files.h"
#include "images/object_records.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

// Byte i is (i * 7 + seed) mod 256, so the first byte equals the seed and neighbours differ. Since
// 7 is odd, the values repeat only after 256 bytes, which exposes data that lands at a wrong
// offset. Pattern(64, 6) starts 6, 13, 20.
std::string Pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    return bytes;
}

// The cast to an unsigned byte matters where char is signed: 0x80 would otherwise add 0xFFFFFF80
// instead of 128.
std::uint32_t Sum(const std::string& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), 0u,
                           [](std::uint32_t s, char c) { return s + static_cast<std::uint8_t>(c); });
}

// Adds helpers for panel lines, BIN addresses and files on disk to the common app fixture.
class ObjectFiles : public testing::AppFixture {
protected:
    // Searches from the newest line back, since a test may load several files that each report the
    // same kind of line. With no match it returns an empty string, so a find on the result fails
    // the expectation instead of crashing.
    std::string lastLineWith(const std::string& text) const {
        for (std::size_t i = lines().size(); i-- > 0;)
            if (std::string(lines()[i]).find(text) != std::string::npos) return std::string(lines()[i]);
        return {};
    }
    // Stands in for whoever supplies the address of a BIN file. An empty optional means that no
    // address was confirmed.
    BinOffsetSource Offset(std::optional<std::uint32_t> offset) {
        return [offset] { return offset; };
    }
    const auto& flash() { return app->images.MainFlashImage; }
    testing::TempDir dir;
};

// The last dot after the last slash decides, so "dir.hex/file" has no extension and "x.tar.hex" is
// Intel HEX. A name starting with .s1 and a further digit counts as S-record whatever follows, as
// in .s10x, while .S1x and .S20 do not.
TEST(FormatByExtension, followsTheNamesToolchainsUseInAnyCase) {
    const struct {
        const char* path;
        ObjectFormat format;
    } cases[] = {
        {"a.hex", ObjectFormat::IntelHex},   {"a.HEX", ObjectFormat::IntelHex},  {"a.ihx", ObjectFormat::IntelHex},
        {"a.IHex", ObjectFormat::IntelHex},  {"a.s19", ObjectFormat::SRecord},   {"a.S28", ObjectFormat::SRecord},
        {"a.s37", ObjectFormat::SRecord},    {"a.S1", ObjectFormat::SRecord},    {"a.s2", ObjectFormat::SRecord},
        {"a.s3", ObjectFormat::SRecord},     {"a.srec", ObjectFormat::SRecord},  {"app.mot", ObjectFormat::SRecord},
        {"a.MHX", ObjectFormat::SRecord},    {"a.sx", ObjectFormat::SRecord},    {"a.exo", ObjectFormat::SRecord},
        {"a.bin", ObjectFormat::Binary},     {"a.BIN", ObjectFormat::Binary},    {"a.txt", ObjectFormat::None},
        {"a.S10", ObjectFormat::SRecord},    {"a.s18", ObjectFormat::SRecord},   {"a.S1234", ObjectFormat::SRecord},
        {"a.s10x", ObjectFormat::SRecord},   {"a.S1x", ObjectFormat::None},      {"a.S2x", ObjectFormat::None},
        {"a.S20", ObjectFormat::None},       {"a.elf", ObjectFormat::None},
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
    // The view covers the part's whole 64 KiB, 4096 rows plus the header, not just the 4 KiB that
    // were loaded.
    EXPECT_EQ(app->main.HexViewer.rowCount(), 1 + 4096);
}

TEST_F(ObjectFiles, binAtAnUnalignedOffsetIsPlacedOnTheRowBelowAndTheRangeSaysSo) {
    SelectPart("FG8190Sxx");
    const std::string data = Pattern(256, 2);
    // The offset counts from the flash start, so 0x8008 means 0x08008008. Rounding down to a
    // multiple of 16 puts the first byte at index 0x8000, and the 256 bytes end at 0x80FF.
    OpenObjectFile(*app, dir.write("a.bin", data), Offset(0x8008));
    EXPECT_EQ(flash()[0x8000], static_cast<std::uint8_t>(data[0]));
    EXPECT_EQ(flash()[0x80FF], static_cast<std::uint8_t>(data[0xFF]));
    EXPECT_EQ(flash()[0x7FFF], 0x00);  // FG fill
    // The range, its panel line and anything saved from it name where the bytes went.
    EXPECT_EQ(app->loadedFile.lowAddress, 0x08008000u);
    EXPECT_EQ(app->loadedFile.highAddress, 0x080080FFu);
    EXPECT_NE(lastLineWith("加载文件地址空间").find("0x08008000-0x080080FF"), std::string::npos);
    EXPECT_NE(lastLineWith("BIN file placed at").find("0x08008000: 0x08008008 rounded down"), std::string::npos);
}

TEST_F(ObjectFiles, aFileWithoutDataIsRefused) {
    SelectPart("LKS32MC088C8Tx");
    // An empty BIN, a HEX file with only its end record and an S-record file with only its S9 are
    // all well formed yet carry no bytes. The explicit std::pair on the first entry fixes the
    // element type for the two braced entries after it.
    for (const auto& [name, content] : {std::pair{"e.bin", ""}, {"e.hex", ":00000001FF\r\n"}, {"e.s19", "S9030000FC\r\n"}}) {
        const ObjectLoad load = OpenObjectFile(*app, dir.write(name, content), Offset(0x100));
        EXPECT_EQ(load.result, LoadResult::NoData) << name;
        EXPECT_NE(load.message.find("holds no data"), std::string::npos) << load.message;
    }
    EXPECT_FALSE(app->state.fileLoaded);
}

// A record file cut at a line boundary reads without a bad line: only its missing end
// record tells it from a whole one.
TEST_F(ObjectFiles, aRecordFileWithoutItsEndRecordIsPutToTheOperatorOrRefused) {
    SelectPart("LKS32MC088C8Tx");
    // 512 bytes make 16 S-records of 32 bytes, the number that the count records below refer to.
    std::vector<std::uint8_t> image(0x200);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const std::string hex = IntelHexText(image, 0, 0, 0x1FF);
    const std::string srec = SRecordText(image, 0, 0, 0x1FF);
    // The search starts at size - 2 to step over the final newline, finds the one that ends the
    // line before and keeps it. A text of a single line comes back empty, because npos + 1 is 0.
    // The text must hold at least two characters.
    const auto withoutLastLine = [](const std::string& text) {
        return text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    };
    const struct {
        const char* name;
        std::string content;
        // True when the file must load without a question even under CutFileChoice::Refuse.
        bool whole;
    } files[] = {
        {"whole.hex", hex, true},
        {"other-end.hex", withoutLastLine(hex) + ":00FFFF0101\n", true},
        {"cut.hex", withoutLastLine(hex), false},
        {"cut-mid-image.hex", hex.substr(0, hex.find('\n', hex.size() / 2) + 1), false},
        // Blank lines and an end-of-file character after the end record change nothing.
        {"end-then-blanks.hex", hex + "\n  \n\x1A\n", true},
        {"whole.s19", srec, true},
        {"s8.s28", withoutLastLine(srec) + "S804000000FB\n", true},
        {"s7.s37", withoutLastLine(srec) + "S70500000000FA\n", true},
        {"cut.s19", withoutLastLine(srec), false},
        // A closing record cut short, or data after it, is no end.
        {"cut-s9.s19", withoutLastLine(srec) + "S903\n", false},
        {"data-after-s9.s19", srec + srec.substr(0, srec.find('\n') + 1), false},
        // A count record that counts all 16 data records, as srec_cat ends a file without a
        // start address; one that counts fewer is no end.
        {"count.s19", withoutLastLine(srec) + "S5030010EC\n", true},
        {"short-count.s19", withoutLastLine(withoutLastLine(srec)) + "S5030010EC\n", false},
        {"wrong-count.s19", withoutLastLine(srec) + "S503000FED\n", false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write(f.name, f.content);
        // Every round starts from a known file whose bytes are 0x5A. The image built above begins
        // with 1, so a 0x5A at flash index 0 proves that a refused file wrote nothing there.
        ASSERT_TRUE(OpenObjectFile(*app, dir.write("before.bin", std::string(16, '\x5A')), Offset(0)).loaded);
        const LoadedFile before = app->loadedFile;

        // The command line without --allow-no-end: refused, nothing changes.
        ObjectLoad load = OpenObjectFile(*app, path, Offset(0), CutFileChoice::Refuse);
        EXPECT_EQ(load.loaded, f.whole);
        // The rest of the loop tests refusing, asking and forcing, which apply only to files that
        // lack a valid end.
        if (f.whole) continue;
        EXPECT_EQ(load.result, LoadResult::NoEndRecord);
        EXPECT_NE(load.message.find("may have been cut short"), std::string::npos) << load.message;
        EXPECT_EQ(flash()[0], 0x5A);
        EXPECT_EQ(app->loadedFile.fileName, before.fileName);
        EXPECT_EQ(app->loadedFile.fileChecksum, before.fileChecksum);
        EXPECT_TRUE(app->state.fileLoaded);

        // The window asks; Abort leaves the image and the loaded file as they were.
        fakes.prompts.shown.clear();
        fakes.prompts.answers.push_back(PromptAnswer::Abort);
        // Without a choice argument the load asks the operator. Abort at this question keeps the
        // earlier file usable, unlike Abort at a bad line, which clears fileLoaded.
        load = OpenObjectFile(*app, path, Offset(0));
        EXPECT_EQ(load.result, LoadResult::NoEndRecord);
        ASSERT_EQ(fakes.prompts.shown.size(), 1u);
        EXPECT_EQ(fakes.prompts.shown[0].kind, "okAbort");
        EXPECT_NE(fakes.prompts.shown[0].text.find(f.name), std::string::npos);
        EXPECT_EQ(flash()[0], 0x5A);
        EXPECT_EQ(app->loadedFile.lowAddress, before.lowAddress);
        EXPECT_EQ(app->loadedFile.highAddress, before.highAddress);
        EXPECT_EQ(app->loadedFile.fileName, before.fileName);
        EXPECT_TRUE(app->state.fileLoaded);

        // OK (or --allow-no-end) loads what is there, and the panel says what it is.
        fakes.prompts.answers.push_back(PromptAnswer::Ok);
        EXPECT_TRUE(OpenObjectFile(*app, path, Offset(0)).loaded);
        EXPECT_EQ(flash()[0], image[0]);
        // CutFileChoice::Load takes the file without an answer being queued for it.
        EXPECT_TRUE(OpenObjectFile(*app, path, Offset(0), CutFileChoice::Load).loaded);
        EXPECT_NE(lastLineWith("after its last data").find("loaded as it is"), std::string::npos);
    }
}

TEST_F(ObjectFiles, nvmDataWithoutItsEndRecordIsRefusedOnRequest) {
    SelectPart("LKS32MC088C8Tx");
    const std::string cut = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
    const std::string path = dir.write("nvm.hex", cut);
    // The record would put 0x01 at this index, so 0x5A marks an image that the refused load did
    // not touch. The same record with an end record added then loads under the same choice.
    app->images.NvmImage[1] = 0x5A;
    const ObjectLoad load = LoadNvmDataFile(*app, path, CutFileChoice::Refuse);
    EXPECT_EQ(load.result, LoadResult::NoEndRecord);
    EXPECT_EQ(app->images.NvmImage[1], 0x5A);
    EXPECT_TRUE(LoadNvmDataFile(*app, dir.write("nvm-whole.hex", cut + ":00000001FF\r\n"), CutFileChoice::Refuse).loaded);
    EXPECT_EQ(app->images.NvmImage[1], 0x01);
}

// Another program may cut the file short while the operator answers a bad-line box: the
// read goes on over the bytes the file held when it was opened, and nothing crashes.
TEST_F(ObjectFiles, aFileCutShortWhileItIsReadIsReadAsItWasOpened) {
    SelectPart("LKS32MC088C8Tx");
    std::vector<std::uint8_t> image(0x4000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::string hex = IntelHexText(image, 0, 0, 0x3FFF);
    hex.insert(0, ":0400000001020304FF\r\n");  // a bad checksum on line 1: the box opens
    const std::string path = dir.write("app.hex", hex);
    // Empties the file on disk at the moment the box is open, with nearly all of its records still
    // to be parsed.
    fakes.prompts.whileAsking = [&path] { static_cast<void>(::truncate(path.c_str(), 0)); };
    const ObjectLoad load = OpenObjectFile(*app, path, Offset(0));
    // The hook is removed as soon as the load returns, because it holds a reference to the local
    // path and would truncate the file again at a later prompt.
    fakes.prompts.whileAsking = nullptr;
    ASSERT_TRUE(load.loaded);
    EXPECT_EQ(load.badLines, 1);
    // Comparing all 16 KiB shows that the records after the bad line came from the contents taken
    // at opening, not from the emptied file.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash().begin()));
    EXPECT_EQ(app->loadedFile.highAddress, 0x3FFFu);
}

TEST(FileContents, takesTheBytesWholeWhenOpened) {
    testing::TempDir dir;
    const std::string path = dir.write("a.bin", std::string(100000, 'x'));
    FileContents file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    // Shortening the file after Open must not shorten what bytes() returns, so the contents cannot
    // be a live view of the file. A failed Open returns false and hands back the system's error
    // text.
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    EXPECT_EQ(file.bytes().size(), 100000u);
    EXPECT_EQ(std::count(file.bytes().begin(), file.bytes().end(), 'x'), 100000);
    EXPECT_FALSE(file.Open(dir.file("absent.bin"), error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(ObjectFiles, binLargerThanOneMiBLoadsItsFirstMiBAndCountsTheRestAsOutside) {
    SelectPart("LKS32MC088C8Tx");  // 64 KiB
    const std::string data = Pattern(0x100000 + 10, 3);
    // The load asks first, since data lies outside the part; with no answer queued the fake prompt
    // lets it go ahead.
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("big.bin", data), Offset(0)).loaded);
    // The recorded range and the checksum follow the bytes taken from the file, up to 1 MiB, and
    // not the 64 KiB that fit the part.
    EXPECT_EQ(app->loadedFile.highAddress, 0xFFFFFu);
    EXPECT_EQ(app->loadedFile.fileChecksum, Sum(data.substr(0, 0x100000)));
    // The pattern has the value 3 at this position, so 0xFF proves that the byte past the cap was
    // not copied.
    EXPECT_EQ(flash()[0x100000], 0xFF);
    ASSERT_EQ(fakes.prompts.shown.back().kind, "okCancel");
    // Everything past the 64 KiB flash, the ten bytes past the cap included.
    EXPECT_NE(lastLineWith("outside the part").find(std::to_string(0x100000 + 10 - 0x10000) + " data bytes"),
              std::string::npos);
}

TEST_F(ObjectFiles, loadMoreAddsToTheImageAndTheChecksum) {
    SelectPart("LKS32MC088C8Tx");
    const std::string first = Pattern(64, 4), second = Pattern(32, 5);
    OpenObjectFile(*app, dir.write("a.bin", first), Offset(0));
    // A second load skips the refill, so the bytes of the first file stay. Checksums add up and
    // the name remains that of the first file, while the address range becomes that of the second:
    // 0x1000 plus 32 bytes ends at 0x101F.
    LoadMoreObjectFile(*app, dir.write("b.bin", second), Offset(0x1000));
    EXPECT_EQ(flash()[0], static_cast<std::uint8_t>(first[0]));
    EXPECT_EQ(flash()[0x1000], static_cast<std::uint8_t>(second[0]));
    EXPECT_EQ(app->loadedFile.fileChecksum, Sum(first) + Sum(second));
    EXPECT_EQ(app->loadedFile.lowAddress, 0x1000u);
    EXPECT_EQ(app->loadedFile.highAddress, 0x101Fu);
    EXPECT_EQ(app->loadedFile.fileName, "a.bin");
}

TEST_F(ObjectFiles, aFileThatCannotBeOpenedChangesNothing) {
    SelectPart("LKS32MC088C8Tx");
    OpenObjectFile(*app, dir.write("a.bin", Pattern(64, 6)), Offset(0));
    // Cleared by hand so that a failed open which wrongly sets the flag would be noticed.
    app->state.fileLoaded = false;
    const auto checksum = app->loadedFile.fileChecksum;
    const auto before = lines().size();
    for (const char* name : {"missing.hex", "missing.s19", "missing.bin"}) {
        const ObjectLoad load = OpenObjectFile(*app, dir.file(name), Offset(0));
        EXPECT_EQ(load.result, LoadResult::CannotOpen);
        EXPECT_NE(load.message.find(dir.file(name)), std::string::npos);
        EXPECT_NE(load.message.find("No such file"), std::string::npos);
    }
    // The window shows the result's message in an error box.
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("missing.hex"), 5});
    app->main.SpdBtnOpen.click();
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
    EXPECT_NE(fakes.prompts.shown.back().text.find("No such file"), std::string::npos);
    // The first pattern byte equals the seed, 6. A refill ahead of the failed open would have left
    // 0xFF here.
    EXPECT_EQ(flash()[0], 7 * 0 + 6);  // not refilled
    EXPECT_EQ(app->loadedFile.fileChecksum, checksum);
    EXPECT_FALSE(app->state.fileLoaded);
    EXPECT_EQ(lines().size(), before);
}

TEST_F(ObjectFiles, binWithoutAConfirmedAddressIsRefused) {
    SelectPart("LKS32MC088C8Tx");
    const auto before = app->images.MainFlashImage[0];
    // Without an address a BIN file cannot be placed, so the load stops before the image is
    // touched and the panel reports it.
    EXPECT_FALSE(OpenObjectFile(*app, dir.write("a.bin", Pattern(16, 9)), Offset(std::nullopt)).loaded);
    EXPECT_EQ(app->images.MainFlashImage[0], before);
    EXPECT_FALSE(app->state.fileLoaded);
    EXPECT_NE(lastLine().find("not loaded"), std::string::npos);
}

TEST_F(ObjectFiles, binOffsetDialogOfTheDesktop) {
    SelectPart("FG8190Sxx");
    // The script runs when the dialog opens and plays the operator. The cast is unchecked, so the
    // next form to open must be the offset dialog. The field starts with the part's flash start
    // and takes a full address: 0x08000100 lands at image index 0x100.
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
    // No part is selected here. Both buttons must stop at a message each, before they ask for a
    // file.
    app->main.SpdBtnOpen.click();
    app->main.SpdBtnLoadMore.click();
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "请先选择芯片型号！");
}

TEST_F(ObjectFiles, aNameThatTellsNoFormatIsRefusedAndChangesNothing) {
    SelectPart("LKS32MC088C8Tx");
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("a.bin", Pattern(64, 6)), Offset(0)).loaded);
    const auto before = lines().size();
    // The content is a valid Intel HEX record, which shows that the name alone decides the format
    // and the text is not inspected.
    const ObjectLoad load = OpenObjectFile(*app, dir.write("app.txt", ":0400000001020304F2\n"), Offset(0));
    EXPECT_EQ(load.result, LoadResult::UnknownFormat);
    EXPECT_NE(load.message.find(dir.file("app.txt")), std::string::npos);
    EXPECT_NE(load.message.find(".mot"), std::string::npos);  // the names that are read
    EXPECT_TRUE(app->state.fileLoaded);
    EXPECT_EQ(flash()[0], 6);
    EXPECT_EQ(app->loadedFile.fileName, "a.bin");
    EXPECT_EQ(lines().size(), before);
}

TEST_F(ObjectFiles, anSRecordFileUnderItsCommonNamesLoads) {
    SelectPart("FG8190Sxx");
    for (const char* name : {"app.mot", "app.srec", "app.S28", "app.s37"}) {
        // The count 09 covers four address bytes, four data bytes and the checksum byte. The same
        // S3 record is read under each name, .S28 included, so the digits in the extension do not
        // restrict the record type.
        const ObjectLoad load = OpenObjectFile(*app, dir.write(name, "S3090800000001020304E4\r\n"), Offset(0));
        ASSERT_TRUE(load.loaded) << name << ": " << load.message;
        EXPECT_EQ(flash()[3], 4) << name;
        // Only the data bytes count: 1 + 2 + 3 + 4 = 10.
        EXPECT_EQ(app->loadedFile.fileChecksum, 10u) << name;
    }
}

TEST_F(ObjectFiles, aFileBuiltForAnotherAddressIsRefusedWithBothRanges) {
    SelectPart("FG8190Sxx");  // flash at 0x08000000
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("good.bin", Pattern(64, 6)), Offset(0)).loaded);
    // None of the four bytes falls inside the flash, so the load is refused outright. A file that
    // is partly inside leads to a question instead. The message names both ranges, which lets the
    // user see that the link address is off.
    const ObjectLoad load = OpenObjectFile(*app, dir.write("linked-at-0.hex", ":0400000001020304F2\r\n"), Offset(0));
    EXPECT_EQ(load.result, LoadResult::OutsideChip);
    EXPECT_NE(load.message.find("0x00000000-0x00000003"), std::string::npos) << load.message;
    EXPECT_NE(load.message.find("0x08000000-0x0800FFFF"), std::string::npos) << load.message;
    EXPECT_EQ(flash()[0], 6);  // the earlier file stays
    EXPECT_EQ(app->loadedFile.fileName, "good.bin");
}

TEST_F(ObjectFiles, aFileLargerThanThePartIsLoadedOnlyWhenTheOperatorAgrees) {
    SelectPart("LKS32MC088C8Tx");  // 64 KiB
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("small.bin", Pattern(64, 6)), Offset(0)).loaded);
    const std::uint32_t checksum = app->loadedFile.fileChecksum;
    // 96 KiB is 98304 bytes; the part takes 65536, which leaves 32768 from 0x00010000 to
    // 0x00017FFF.
    const std::string big = Pattern(96 * 1024, 1);

    fakes.prompts.answers.push_back(PromptAnswer::Cancel);
    const ObjectLoad cancelled = OpenObjectFile(*app, dir.write("big.bin", big), Offset(0));
    EXPECT_EQ(cancelled.result, LoadResult::Cancelled);
    ASSERT_EQ(fakes.prompts.shown.back().kind, "okCancel");
    const std::string& question = fakes.prompts.shown.back().text;
    EXPECT_NE(question.find("32768 of its 98304 data bytes"), std::string::npos) << question;
    EXPECT_NE(question.find("0x00010000-0x00017FFF"), std::string::npos) << question;
    EXPECT_NE(question.find("0x00000000-0x0000FFFF"), std::string::npos) << question;
    // The small file has 13 at index 1 and the big one has 8, so the value tells which of them is
    // in the image.
    EXPECT_EQ(flash()[1], 7 + 6);  // nothing changed
    EXPECT_EQ(app->loadedFile.fileChecksum, checksum);
    EXPECT_EQ(app->loadedFile.fileName, "small.bin");

    fakes.prompts.answers.push_back(PromptAnswer::Ok);
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("big.bin", big), Offset(0)).loaded);
    // The file checksum covers all 96 KiB, including the bytes that are not programmed.
    EXPECT_EQ(app->loadedFile.fileChecksum, Sum(big));
    EXPECT_EQ(lastLineWith("outside the part"),
              "> 14:03:22 32768 data bytes of the file lie outside the part and are not programmed: "
              "32768 above it (0x00010000-0x00017FFF).");
}

TEST_F(ObjectFiles, anAbortedReadLeavesNoLoadedFile) {
    SelectPart("LKS32MC088C8Tx");
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("a.bin", Pattern(64, 6)), Offset(0)).loaded);
    fakes.prompts.answers.push_back(PromptAnswer::Abort);
    // The first record is good, the second is malformed and opens the box, and the third is never
    // reached after Abort.
    const std::string text = ":0400000001020304F2\r\n:04000400BAD\r\n:0400080001020304EA\r\n";
    const ObjectLoad load = OpenObjectFile(*app, dir.write("half.hex", text), Offset(0));
    EXPECT_EQ(load.result, LoadResult::Aborted);
    // The image still holds the earlier file, but the flag is cleared, so programming is refused
    // until a file has been loaded whole.
    EXPECT_FALSE(app->state.fileLoaded);
    EXPECT_EQ(flash()[0], 6);  // nothing of the half-read file
    fakes.prompts.shown.clear();
    app->main.SpdBtnProg.click();
    ASSERT_FALSE(fakes.prompts.shown.empty());
    EXPECT_EQ(fakes.prompts.shown.back().text, "请加载目标文件！");
}

TEST_F(ObjectFiles, aCptFileCarriesItsOptionAreaThroughTheOpenCommand) {
    SelectPart("CPT2816QN24-A1");  // 32 KiB at 0x08000000, option/NVM area at 0x08010000
    // The type 04 records set the upper half of the address: 0800 selects the flash at 0x08000000,
    // 0801 the option area at 0x08010000.
    std::string hex = ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n";
    // RDP A5/5A and two write-protection bytes in the option area.
    hex += ":10000000A55AFFFFFFFFFFFF0F0FF0F0FFFF0000FB\r\n:00000001FF\r\n";
    fakes.prompts.fileChoices.push_back(FileChoice{dir.write("cpt.hex", hex), 5});
    app->main.SpdBtnOpen.click();
    ASSERT_TRUE(app->state.fileLoaded) << (fakes.prompts.shown.empty() ? "" : fakes.prompts.shown.back().text);
    EXPECT_TRUE(fakes.prompts.shown.empty());  // nothing outside the part
    const auto& nvm = app->images.NvmImage;
    const auto& option = app->images.OptionImage;
    EXPECT_EQ(nvm[0], 0xA5);
    EXPECT_EQ(nvm[1], 0x5A);
    EXPECT_EQ(nvm[8], 0x0F);
    EXPECT_EQ(option[0], 0xA5);
    EXPECT_EQ(option[11], 0xF0);
    // The last byte other than 0xFF in the option record is at offset 15, so the length comes out
    // as 16.
    EXPECT_EQ(app->chip.OptionDataLength, 16);
    EXPECT_EQ(app->main.TabSheetEEP.caption(), "Option Data");
}

TEST_F(ObjectFiles, aCptFileWithoutOptionBytesLeavesNoneOfTheLastFilesToBeWritten) {
    SelectPart("CPT2816QN24-A1");
    const std::string withOptions = ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n"
                                    ":10000000A55AFFFFFFFFFFFF0F0FF0F0FFFF0000FB\r\n:00000001FF\r\n";
    // The empty offset source is enough here, since record files carry their own addresses.
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("a.hex", withOptions), {}).loaded);
    ASSERT_EQ(app->images.OptionImage[0], 0xA5);
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("b.hex", ":020000040800F2\r\n:0400000001020304F2\r\n"), {}).loaded);
    const auto& option = app->images.OptionImage;
    const auto& nvm = app->images.NvmImage;
    // a.hex had 0xA5 at offset 0, 0xF0 at offset 10 and a length of 16, so each of these
    // expectations fails if anything of it survives the second load.
    EXPECT_EQ(option[0], 0xFF);  // the profile's bytes, not a.hex's read protection
    EXPECT_EQ(option[10], 0x00);
    EXPECT_EQ(app->chip.OptionDataLength, 32);
    EXPECT_TRUE(std::equal(option.begin(), option.begin() + 128, nvm.begin()));  // the view shows what is written
}

TEST_F(ObjectFiles, aCptFilesAreaPastTheOptionBytesSentIsOutsideThePart) {
    SelectPart("CPT2816QN24-A1");
    const std::string hex = ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n"
                            ":0402000001020304F0\r\n:00000001FF\r\n";  // at 0x08010200
    // Offset 0x200 lies in the area at 0x08010000 but past its first 128 bytes, so the four bytes
    // count as lying above the part and the operator is asked.
    fakes.prompts.answers.push_back(PromptAnswer::Cancel);
    EXPECT_EQ(OpenObjectFile(*app, dir.write("nvm-tail.hex", hex), {}).result, LoadResult::Cancelled);
    EXPECT_NE(fakes.prompts.shown.back().text.find("4 above it (0x08010200-0x08010203)"), std::string::npos)
        << fakes.prompts.shown.back().text;
}

TEST_F(ObjectFiles, loadMoreNeedsAFileLoadedWhole) {
    SelectPart("LKS32MC088C8Tx");
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("a.bin", Pattern(64, 6)), Offset(0)).loaded);
    fakes.prompts.answers.push_back(PromptAnswer::Abort);
    // Abort at the malformed second line clears fileLoaded, which is what makes the following load
    // fail with NoFile.
    EXPECT_EQ(OpenObjectFile(*app, dir.write("half.hex", ":0400000001020304F2\n:04BAD\n"), Offset(0)).result,
              LoadResult::Aborted);
    const ObjectLoad more = LoadMoreObjectFile(*app, dir.write("c.bin", Pattern(16, 1)), Offset(0x1000));
    EXPECT_EQ(more.result, LoadResult::NoFile);
    EXPECT_EQ(more.message, "请加载目标文件！");
    EXPECT_FALSE(app->state.fileLoaded);
    // The refused file would have started at this index; the fill value is still there.
    EXPECT_EQ(flash()[0x1000], 0xFF);
}

TEST_F(ObjectFiles, saveMemoryOfACptPartKeepsItsOptionBytes) {
    SelectPart("CPT2816QN24-A1");
    const std::string hex = ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n"
                            ":10000000A55AFFFFFFFFFFFF0F0FF0F0FFFF0000FB\r\n:00000001FF\r\n";
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("a.hex", hex), {}).loaded);
    for (const char* name : {"out.hex", "out.s19"}) {
        std::string error;
        // The file name takes precedence over filter 1, so each round writes the format its
        // extension stands for.
        ASSERT_TRUE(SaveFlashImage(*app, dir.file(name), SaveFilterFor(name, 1), error)) << error;
        // A copy, because the reload on the next line rewrites the option image. Comparing the
        // first 128 bytes covers the option bytes that are sent to the part.
        const auto optionBefore = app->images.OptionImage;
        ASSERT_TRUE(OpenObjectFile(*app, dir.file(name), {}).loaded) << name;
        EXPECT_TRUE(std::equal(optionBefore.begin(), optionBefore.begin() + 128, app->images.OptionImage.begin())) << name;
        EXPECT_EQ(app->images.OptionImage[1], 0x5A) << name;
        EXPECT_EQ(flash()[3], 4) << name;
    }
    // A BIN file cannot hold them: the panel says so.
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("out.bin"), 1});
    app->main.SaveFile1.click();
    EXPECT_NE(lastLine().find("option bytes the loaded file carried (0x08010000-0x0801007F) are not in it"),
              std::string::npos) << lastLine();
}

TEST_F(ObjectFiles, nvmDataLoadsFromHexAndSRecordFiles) {
    SelectPart("SC32F5264LF1G");  // 512 NVM bytes at 0
    const struct {
        const char* name;
        const char* text;
    } files[] = {{"n.hex", ":0400100001020304E2\n"}, {"n.s19", "S107001001020304DE\n"}};
    for (const auto& file : files) {
        // Set again in each round, so both formats must reach 100 + 1 + 2 + 3 + 4 = 110. HEX and
        // S-record NVM data add to the file checksum, whereas BIN data leaves it alone.
        app->loadedFile.fileChecksum = 100;
        const ObjectLoad load = LoadNvmDataFile(*app, dir.write(file.name, file.text));
        ASSERT_TRUE(load.loaded) << file.name << ": " << load.message;
        EXPECT_EQ(app->images.NvmImage[0x10], 1) << file.name;
        EXPECT_EQ(app->images.NvmImage[0x13], 4) << file.name;
        // The byte just below the loaded ones holds the fill value, so the data starts exactly at
        // 0x10.
        EXPECT_EQ(app->images.NvmImage[0x0F], 0xFF) << file.name;
        EXPECT_EQ(app->loadedFile.fileChecksum, 110u) << file.name;
        EXPECT_TRUE(app->main.ChkBoxNVM.checked());
    }
    // Data past the part's 512 bytes lands nowhere: refused when none is inside.
    const ObjectLoad beyond = LoadNvmDataFile(*app, dir.write("far.hex", ":0402000001020304F0\n"));
    EXPECT_EQ(beyond.result, LoadResult::OutsideChip);
    EXPECT_EQ(app->images.NvmImage[0x10], 1);
}

TEST_F(ObjectFiles, nvmDataLoadsCappedAndLeavesTheFileChecksum) {
    SelectPart("LKS32MC088C8Tx");
    app->loadedFile.fileChecksum = 1234;
    // 5000 bytes are more than the image takes; index 4095 is the last one filled.
    const std::string data = Pattern(5000, 7);
    LoadNvmDataFile(*app, dir.write("n.bin", data));
    EXPECT_EQ(app->images.NvmImage[4095], static_cast<std::uint8_t>(data[4095]));
    EXPECT_EQ(app->loadedFile.fileChecksum, 1234u);
    EXPECT_TRUE(app->main.ChkBoxNVM.checked());
}

TEST_F(ObjectFiles, saveMemoryFollowsTheNameOrTheChosenFilter) {
    SelectPart("LKS32MC088C6Tx ");  // 32 KiB at 0
    // Two choices are queued for the two clicks below. The first pairs an S-record name with
    // filter 1, the second pairs an unknown extension with filter 3, and both must yield
    // S-records.
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("out.s19"), 1});  // the name wins
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("out.image"), 3});  // the filter decides
    app->main.SaveFile1.click();
    app->main.SaveFile1.click();
    for (const char* name : {"out.s19", "out.image"}) {
        const std::string text = testing::TempDir::read(dir.file(name));
        // The count 0x23 is 35: two address bytes, 32 data bytes and the checksum. 32 KiB thus
        // takes 1024 data lines, and the S9 line makes 1025.
        EXPECT_EQ(text.substr(0, 8), "S1230000") << name;
        EXPECT_EQ(text.substr(text.size() - 12), "S9030000FC\r\n") << name;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32 * 1024 / 32 + 1) << name;
    }
}

TEST_F(ObjectFiles, nvmDataDialogCancelledLeavesTheImage) {
    SelectPart("LKS32MC088C8Tx");
    app->images.NvmImage[5] = 0x12;
    // With no file choice queued the dialog acts as cancelled, and the load must return before the
    // image is refilled.
    app->main.LoadNVMDataFile1.click();  // no file chosen
    EXPECT_EQ(app->images.NvmImage[5], 0x12);
}

TEST_F(ObjectFiles, saveMemoryAsBinCoversTheWholeFlash) {
    SelectPart("LKS32MC088C6Tx ");  // 32 KiB
    std::string error;
    // No file has been loaded, yet the save succeeds and spans the part's full flash range.
    ASSERT_TRUE(SaveFlashImage(*app, dir.file("out.bin"), 1, error)) << error;
    EXPECT_EQ(testing::TempDir::read(dir.file("out.bin")).size(), 32u * 1024);
}

TEST_F(ObjectFiles, saveNvmIsRawWhateverTheFilter) {
    SelectPart("SC32F5264LF1G");  // 512 NVM bytes
    // Both the .hex name and filter 2 are ignored here: the file holds the 512 bytes as they are,
    // with no records.
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("nvm.hex"), 2});
    app->main.SaveNVMDatatoFile1.click();
    EXPECT_EQ(testing::TempDir::read(dir.file("nvm.hex")).size(), 512u);

    SelectPart("FG8190Sxx");  // no data area: an empty file
    std::string error;
    // A part without a data area counts as a successful save that produces an empty file, not as
    // an error.
    ASSERT_TRUE(SaveNvmImage(*app, dir.file("empty.bin"), error));
    EXPECT_TRUE(testing::TempDir::read(dir.file("empty.bin")).empty());
}

TEST_F(ObjectFiles, aSaveThatFailsMidwayLeavesTheOldFileAndSaysWhy) {
    SelectPart("LKS32MC088C8Tx");  // 64 KiB
    const std::string target = dir.write("keep.bin", "old contents");
    std::string error;
    bool saved = true;
    {
        // 64 KiB cannot fit under a limit of 4096 bytes, so the write breaks off partway. The
        // block keeps the limit to this one save.
        testing::FileSizeLimit limit(4096);
        saved = SaveFlashImage(*app, target, 1, error);
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    // The old contents survive, so the target is not overwritten until the new data has been
    // written completely.
    EXPECT_EQ(testing::TempDir::read(target), "old contents");
    // Counts the folder's entries; keep.bin must be the only one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST_F(ObjectFiles, saveIntoAMissingFolderReportsTheError) {
    SelectPart("LKS32MC088C8Tx");
    fakes.prompts.fileChoices.push_back(FileChoice{dir.file("no/such/dir/out.bin"), 1});
    // Goes through the menu item rather than SaveFlashImage, to show that the error text reaches
    // the operator in a box.
    app->main.SaveFile1.click();
    ASSERT_FALSE(fakes.prompts.shown.empty());
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
    EXPECT_NE(fakes.prompts.shown.back().text.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace tavrel
