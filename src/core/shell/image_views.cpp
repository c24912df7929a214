/*
 * Fills the hex grids, the status bar's checksum and file panels and the product edit from the
 * images and results the app holds. A hex view copies whole 16-byte rows out of an image and gives
 * the grid a callback that formats single cells from that copy. NVM data and option bytes share
 * one tab and one grid, so each view sets the tab's caption and visibility again. The status bar
 * functions print stored checksums without computing them, so the values must be up to date first.
 */
#include "shell/image_views.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "chips/family_profile.h"
#include "shell/app.h"
#include "shell/settings_panel.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// A snapshot of the rows shown, so the view keeps what it showed when it was built, as
// a grid filled cell by cell would, while formatting only the rows on screen.
struct HexRows {
    std::uint32_t firstAddress;
    std::vector<std::uint8_t> bytes;  // whole rows of 16
};

// The grid gets one row more than there is data, and the callback counts data rows from 1: row 1
// starts at byte 0, row 3 at byte 32. It must not be asked for row 0, which has no bytes behind
// it. Capturing the shared pointer by value keeps the copy alive as long as the callback exists.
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
        // For an image of 100 bytes, a start at 96 and one row, 4 bytes are copied and the other
        // 12 stay zero.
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
    // The cast selects the Station overload; passing app itself would call this function again
    // without end.
    ReportLoadedImage(static_cast<Station&>(app), start, end);
    ShowImageChecksums(app);
}

void ShowImageChecksums(App& app) {
    app.main.StatusBarX.setPanelText(0, Printf("文件校验和：0x%08X", app.loadedFile.fileChecksum));
    ShowChipChecksum(app);
}

void ShowChipChecksum(App& app) {
    app.main.StatusBarX.setPanelText(1, Printf("芯片校验和：0x%04X", app.checksums.flashAcc));
}

ReadBackOrigin NameReadBackImage(App& app, int ch) {
    const ReadBackOrigin origin = NameReadBackImage(static_cast<Station&>(app), ch);
    app.main.ProductEdit.setText(app.loadedFile.fileName);
    return origin;
}

void ReportReadBackImage(App& app, const ReadBackOrigin& origin) {
    SayReadBackImage(app, origin);
    StatusBar& bar = app.main.StatusBarX;
    bar.setPanelText(0, Printf("文件校验和：0x%08X", app.loadedFile.fileChecksum));
    ShowChipChecksum(app);
    bar.setPanelText(2, app.loadedFile.fileName);
}

void ShowFlashView(App& app, std::uint32_t start, std::uint32_t end) {
    const std::uint32_t length = end - start + 1;
    const std::size_t rowCount = length / 16 + (length % 16 != 0 ? 1 : 0);
    // Rounds down to the start of a row, as the address mask below does: a start at FlashStart +
    // 0x28 gives index 0x20. Index and address agree as long as FlashStart is a multiple of 16.
    const std::size_t firstIndex = static_cast<std::size_t>((start - app.chip.FlashStart) / 16) * 16;
    FillGrid(app.main.HexViewer, CopyRows(app.images.MainFlashImage.data(), kMainFlashImageSize, firstIndex,
                                          rowCount, start & ~0xFu));
}

void ClearFlashView(App& app) { app.main.HexViewer.setContent(1, nullptr); }

namespace {

// The NVM tab with the rows of the data the part has; no tab when it has none.
void DrawNvmView(App& app) {
    MainForm& main = app.main;
    main.TabSheetEEP.setVisible(true);
    main.TabSheetEEP.setCaption("NVM Data");
    const std::uint32_t nvmSize = std::min<std::uint32_t>(app.chip.NvmSize, kNvmImageSize);
    if (nvmSize == 0) {
        main.TabSheetEEP.setVisible(false);
        return;
    }
    FillGrid(main.EEPDataView, NvmRows(app, nvmSize / 16));
}

// The controls' choices are read first, passed through ReportNvmData, and written back last, so a
// change made there reaches the window.
void ShowNvm(App& app, bool followData) {
    SettingsChoices choices = ChoicesShown(app.main);
    ReportNvmData(app, choices, followData);
    DrawNvmView(app);
    ShowChoices(app, choices);
}

}  // namespace

void ShowNvmView(App& app) { ShowNvm(app, true); }

void ShowNvmData(App& app) { ShowNvm(app, false); }

void ShowDataAreaView(App& app, DataAreaShown view) {
    if (view == DataAreaShown::OptionBytes) ShowOptionView(app);
    if (view == DataAreaShown::Nvm) DrawNvmView(app);
}

void ShowOptionView(App& app) {
    app.main.TabSheetEEP.setVisible(true);
    // 64 rows are 1024 bytes, taken from the start of the same NVM image.
    app.main.TabSheetEEP.setCaption("Option Data");
    FillGrid(app.main.EEPDataView, NvmRows(app, 64));
}

}  // namespace tavrel
