#include "shell/image_views.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "chips/family_profile.h"
#include "shell/app.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// The flash checksums of chip addresses start..end of the image, kept in the App.
void StoreFlashSums(App& app, std::uint32_t start, std::uint32_t end) {
    StoreFlashSums(app.checksums, app.images, app.chip.FlashStart, start, end);
}

void AddFlashChecksumLine(App& app) {
    app.panel.AddMessageLine(Printf("芯片Code Flash CRC/ACC CheckSum = 0x%04X/0x%04X", app.checksums.flashCrc,
                                    app.checksums.flashAcc));
}

// A snapshot of the rows shown, so the view keeps what it showed when it was built, as
// a grid filled cell by cell would, while formatting only the rows on screen.
struct HexRows {
    std::uint32_t firstAddress;
    std::vector<std::uint8_t> bytes;  // whole rows of 16
};

void FillGrid(Grid& grid, std::shared_ptr<const HexRows> rows) {
    const int rowCount = static_cast<int>(rows->bytes.size() / 16);
    grid.setContent(rowCount + 1, [rows](int row, int column) -> std::string {
        const std::size_t at = static_cast<std::size_t>(row - 1) * 16;
        const std::uint8_t* bytes = rows->bytes.data() + at;
        if (column == 0) return Printf("0x%08X", rows->firstAddress + static_cast<std::uint32_t>(at));
        if (column <= 16) return HexCell(bytes[column - 1]);
        return CharacterColumn(bytes);
    });
}

std::shared_ptr<HexRows> CopyRows(const std::uint8_t* image, std::size_t imageSize, std::size_t firstIndex,
                                  std::size_t rowCount, std::uint32_t firstAddress) {
    auto rows = std::make_shared<HexRows>();
    rows->firstAddress = firstAddress;
    rows->bytes.assign(rowCount * 16, 0);
    // Rows past the image show zeros rather than reading beyond it.
    if (firstIndex < imageSize) {
        const std::size_t available = std::min(rows->bytes.size(), imageSize - firstIndex);
        std::copy_n(image + firstIndex, available, rows->bytes.begin());
    }
    return rows;
}

std::shared_ptr<HexRows> NvmRows(App& app, std::size_t rowCount) {
    return CopyRows(app.images.NvmImage.data(), kNvmImageSize, 0, rowCount, app.chip.NvmStart);
}

}  // namespace

void ReportLoadedImage(App& app, std::uint32_t start, std::uint32_t end) {
    StoreFlashSums(app, start, end);
    MessagePanel& panel = app.panel;
    const LoadedFile& file = app.loadedFile;
    panel.AddEmptyLine();
    panel.AddMessageLine(Printf("加载文件地址空间   ：0x%08X-0x%08X.", file.lowAddress, file.highAddress));
    panel.AddMessageLine(Printf("加载文件校验和数据 ：0x%08X", file.fileChecksum));
    panel.AddEmptyLine();
    panel.AddMessageLine(Printf("芯片Code Flash地址空间  ：0x%08X-0x%08X.", app.chip.FlashStart, app.chip.FlashEnd));
    AddFlashChecksumLine(app);
    panel.AddEmptyLine();
    app.main.StatusBarX.setPanelText(0, Printf("文件校验和：0x%08X", file.fileChecksum));
    ShowChipChecksum(app);
}

void ShowChipChecksum(App& app) {
    app.main.StatusBarX.setPanelText(1, Printf("芯片校验和：0x%04X", app.checksums.flashAcc));
}

void RefreshFlashChecksums(App& app, std::uint32_t start, std::uint32_t end) {
    StoreFlashSums(app, start, end);
    AddFlashChecksumLine(app);
}

ReadBackOrigin NameReadBackImage(App& app, int ch) {
    StoreFlashSums(app, app.chip.FlashStart, app.chip.FlashEnd);
    LoadedFile& file = app.loadedFile;
    ReadBackOrigin origin{ch, app.clock().longTime(), file.fileName};
    // What is programmed and recorded from now on is the read-back, under its own name: the
    // record rows, the next download's checksum and a project saved now all say so.
    file.fileName = Printf("Read back from channel %d at %s", ch + 1, origin.when.c_str());
    file.fileChecksum = app.checksums.flashAcc32;
    file.lowAddress = app.chip.FlashStart;
    file.highAddress = app.chip.FlashEnd;
    app.main.ProductEdit.setText(file.fileName);
    return origin;
}

void ReportReadBackImage(App& app, const ReadBackOrigin& origin) {
    const ChipChecksums& sums = app.checksums;
    std::string line = Printf("Image now holds the Main Flash read from channel %d at %s, CRC/ACC 0x%04X/0x%04X",
                              origin.channel + 1, origin.when.c_str(), sums.flashCrc, sums.flashAcc);
    if (!origin.previousFile.empty()) line += ", no longer " + origin.previousFile;
    app.panel.AddMessageLine(line + ".");
    StatusBar& bar = app.main.StatusBarX;
    bar.setPanelText(0, Printf("文件校验和：0x%08X", app.loadedFile.fileChecksum));
    ShowChipChecksum(app);
    bar.setPanelText(2, app.loadedFile.fileName);
}

void ExtractOptionData(App& app) {
    if (!OptionBytesInDataArea(app.chip) || app.loadedFile.highAddress <= app.chip.FlashEnd) return;
    MemoryImages& images = app.images;
    for (std::uint32_t k = 0; k < 1024; ++k)
        images.NvmImage[k] = images.MainFlashImage[(app.chip.NvmStart + k) & 0xFFFFF];
    std::copy_n(images.NvmImage.begin(), kOptionImageSize, images.OptionImage.begin());
    int highest = -1;
    for (int i = 0; i < static_cast<int>(kOptionImageSize); ++i)
        if (images.OptionImage[i] != 0xFF) highest = i;
    // All 0xFF: the 8-bit computation (0xFF | 0x0F) + 1 wraps to 0. Past the 128 option
    // bytes the programmers receive the length stops at 128: wrapping there to 0 would
    // tell them there is nothing to write.
    constexpr int kOptionBytesSent = 128;
    app.chip.OptionDataLength =
        highest < 0 ? 0 : static_cast<std::uint8_t>(std::min((highest | 0x0F) + 1, kOptionBytesSent));
}

void ShowFlashView(App& app, std::uint32_t start, std::uint32_t end) {
    const std::uint32_t length = end - start + 1;
    const std::size_t rowCount = length / 16 + (length % 16 != 0 ? 1 : 0);
    const std::size_t firstIndex = static_cast<std::size_t>((start - app.chip.FlashStart) / 16) * 16;
    FillGrid(app.main.HexViewer, CopyRows(app.images.MainFlashImage.data(), kMainFlashImageSize, firstIndex,
                                          rowCount, start & ~0xFu));
}

void ClearFlashView(App& app) { app.main.HexViewer.setContent(1, nullptr); }

namespace {

// Shows the view; whether the shown data holds anything but the erased value.
bool ShowNvmRows(App& app) {
    const TargetChip& chip = app.chip;
    MainForm& main = app.main;
    app.panel.AddMessageLine(Printf("芯片EEP/NVM Data地址空间 = 0x%04X-0x%04X.", chip.NvmStart, chip.NvmEnd));
    const std::uint32_t nvmSize = std::min<std::uint32_t>(chip.NvmSize, kNvmImageSize);
    const std::uint8_t* nvm = app.images.NvmImage.data();
    StoreNvmSums(app.checksums, app.images, nvmSize);
    app.panel.AddMessageLine(
        Printf("芯片NVM CRC/ACC CheckSum = 0x%04X/0x%04X", app.checksums.nvmCrc, app.checksums.nvmAcc));
    main.TabSheetEEP.setVisible(true);
    main.TabSheetEEP.setCaption("NVM Data");
    if (nvmSize == 0) {
        main.TabSheetEEP.setVisible(false);
        main.ChkBoxNVM.setChecked(false);  // nothing there to write
        return false;
    }
    const std::size_t rowCount = nvmSize / 16;
    FillGrid(main.EEPDataView, NvmRows(app, rowCount));
    return std::any_of(nvm, nvm + rowCount * 16, [](std::uint8_t b) { return b != 0xFF; });
}

}  // namespace

void ShowNvmView(App& app) {
    const bool programmed = ShowNvmRows(app);
    if (app.chip.NvmSize > 0) app.main.ChkBoxNVM.setChecked(programmed);
}

void ShowNvmData(App& app) { ShowNvmRows(app); }

void ShowOptionView(App& app) {
    app.main.TabSheetEEP.setVisible(true);
    app.main.TabSheetEEP.setCaption("Option Data");
    FillGrid(app.main.EEPDataView, NvmRows(app, 64));
}

}  // namespace tavrel
