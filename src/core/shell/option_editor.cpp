/*
 * Edits option bytes directly in the shared option image through a grid of bit cells. A mouse
 * press on a cell remembers its row and bit mask, and the 0 or 1 menu item then writes that bit,
 * the complement byte and the captions. FormShow must run before the form is shown modally,
 * because it takes the backup that a cancelled or closed dialog restores. For chips with their
 * option bytes in the data area, ButtonOptClick copies them from the NVM image beforehand and back
 * afterwards.
 */
#include "shell/option_editor.h"

#include <algorithm>

#include "chips/family_profile.h"
#include "chips/target_chip.h"
#include "images/memory_images.h"
#include "shell/image_views.h"
#include "shell/app.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// One row of the grid: the index of the value byte and of its complement in the option image, and
// the names and texts of the row's controls.
struct RowLayout {
    int byteIndex;
    int complementIndex;
    const char* captionName;
    const char* caption;
    const char* cellPrefix;  // bit cell N is cellPrefix + "B" + N
    const char* valueName;
    bool shown;
};

// Row codes 0..5; the write-protection rows are the four the dialog shows.
constexpr RowLayout kRows[] = {
    {4, 5, "Panel118", "Data 0", "PnlD0", "GD32xOptD0", false},
    {6, 7, "Panel119", "Data 1", "PnlD1", "GD32xOptD1", false},
    {8, 10, "Panel129", "WRP0", "PnlP0", "GD32xOptWP0", true},
    {9, 11, "Panel131", "WRP1", "PnlP1", "GD32xOptWP1", true},
    {12, 14, "Panel133", "WPR2", "PnlP2", "GD32xOptWP2", true},
    {13, 15, "Panel135", "WPR3", "PnlP3", "GD32xOptWP3", true},
};

// The two arrays are paired by position: 8 goes with 10, 9 with 11, 12 with 14 and 13 with 15. The
// pairs must agree with those in kRows.
constexpr int kWriteProtectBytes[] = {8, 9, 12, 13};
constexpr int kWriteProtectComplements[] = {10, 11, 14, 15};

std::string BitCaption(int bit, int value) { return Printf("Bit%d=%d", bit, value); }
std::string ByteCaption(std::uint8_t value) { return Printf("0x%02X", value); }

}  // namespace

TCfgCPTxOptForm::TCfgCPTxOptForm(App& app) : Form("TCfgCPTxOptForm", "Config Option Byte Wizard"), app_(app) {
    for (int code = 0; code < 6; ++code) {
        const RowLayout& layout = kRows[code];
        BitRow row{code, layout.byteIndex, layout.complementIndex, nullptr, {}, nullptr};
        row.caption = std::make_unique<Label>(*this, layout.captionName, layout.caption);
        // Cells are created from bit 7 down but stored under their bit number, so bits[0] is the
        // lowest bit.
        for (int bit = 7; bit >= 0; --bit) {
            auto cell = std::make_unique<Label>(*this, std::string(layout.cellPrefix) + "B" + std::to_string(bit),
                                                BitCaption(bit, 1), "用鼠标右键进行设定");
            cell->popupMenu = "PopupMenu1";
            cell->onMouseDown = [this, code, bit] { PressCell(code, bit); };
            row.bits[bit] = std::move(cell);
        }
        row.value = std::make_unique<Label>(*this, layout.valueName, "0xFF");
        // Hidden rows are still built and pushed, which keeps a row's index in rows equal to its
        // row code; RowByCode relies on that.
        if (!layout.shown) {
            row.caption->setVisible(false);
            row.value->setVisible(false);
            for (auto& cell : row.bits) cell->setVisible(false);
        }
        rows.push_back(std::move(row));
    }
    for (Control* hidden : std::initializer_list<Control*>{
             &Panel86, &GD32xDROP, &GD32xEROP, &PanelGD32xROP, &Panel85, &RadBtnNtRstStb, &RadBtnRstStb, &Panel99,
             &RadBtnNtRstStp, &RadBtnRstStp, &Panel101, &RadBtnIWGSW, &RadBtnIWGHW, &GD32xOptUSER})
        hidden->setVisible(false);

    N03.onClick = [this] { N03Click(); };
    N110.onClick = [this] { N110Click(); };
    ButtonA0.onClick = [this] { ButtonA0Click(); };
    ButtonA1.onClick = [this] { ButtonA1Click(); };
    BitBtnOK.onClick = [this] { BitBtnOKClick(); };
    BitBtnNG.onClick = [this] { BitBtnNGClick(); };
    auto& option = app_.images.OptionImage;
    // Both read-out choices write a fixed value to byte 0 and its complement to byte 1.
    GD32xDROP.onClick = [this, &option] {
        option[0] = 0xA5;
        option[1] = 0x5A;
        PanelGD32xROP.setCaption("0xA5");
    };
    GD32xEROP.onClick = [this, &option] {
        option[0] = 0x00;
        option[1] = 0xFF;
        PanelGD32xROP.setCaption("0x00");
    };
    RadBtnIWGHW.onClick = [this] { SetUserBit(0, false); };
    RadBtnIWGSW.onClick = [this] { SetUserBit(0, true); };
    RadBtnRstStp.onClick = [this] { SetUserBit(1, false); };
    RadBtnNtRstStp.onClick = [this] { SetUserBit(1, true); };
    RadBtnRstStb.onClick = [this] { SetUserBit(2, false); };
    RadBtnNtRstStb.onClick = [this] { SetUserBit(2, true); };
}

void TCfgCPTxOptForm::FormShow() {
    setCaption(app_.main.MCUNameEdit.text() + " Option Byte Setup");
    // Keeps the first 128 bytes, the size of backup_. The option image must already hold the bytes
    // to edit, or a later restore would bring back something else.
    std::copy_n(app_.images.OptionImage.begin(), backup_.size(), backup_.begin());
    RefreshOptionView();
}

void TCfgCPTxOptForm::RefreshOptionView() {
    const auto& option = app_.images.OptionImage;
    for (BitRow& row : rows) {
        if (!kRows[row.rowCode].shown) continue;
        const std::uint8_t value = option[row.byteIndex];
        row.value->setCaption(ByteCaption(value));
        // A value of 0xFE gives Bit0=0 and 1 for the other seven cells.
        for (int bit = 0; bit < 8; ++bit) row.bits[bit]->setCaption(BitCaption(bit, (value >> bit) & 1));
    }
}

// Changes nothing in the image: it only notes the target for the next menu click. Bit 3 gives the
// mask 0x08.
void TCfgCPTxOptForm::PressCell(int rowCode, int bit) {
    rememberedRow_ = rowCode;
    rememberedMask_ = 1 << bit;
}

TCfgCPTxOptForm::BitRow* TCfgCPTxOptForm::RowByCode(int rowCode) {
    return rowCode >= 0 && rowCode < static_cast<int>(rows.size()) ? &rows[rowCode] : nullptr;
}

// Writes the remembered bit and recomputes the whole complement byte. With 0xFF in byte 8,
// clearing bit 3 stores 0xF7 there and 0x08 in byte 10. Before the first press the mask is 0, so
// the value byte and the cell captions stay as they are.
void TCfgCPTxOptForm::SetRememberedBit(bool on) {
    BitRow* row = RowByCode(rememberedRow_);
    if (!row) return;
    auto& option = app_.images.OptionImage;
    // A reference into the image, so the assignment below is the edit itself, and the complement
    // must be computed after it.
    std::uint8_t& value = option[row->byteIndex];
    value = static_cast<std::uint8_t>(on ? (value | rememberedMask_) : (value & ~rememberedMask_));
    option[row->complementIndex] = static_cast<std::uint8_t>(~value);
    row->value->setCaption(ByteCaption(value));
    for (int bit = 0; bit < 8; ++bit)
        if (rememberedMask_ == (1 << bit)) row->bits[bit]->setCaption(BitCaption(bit, on ? 1 : 0));
}

void TCfgCPTxOptForm::N03Click() { SetRememberedBit(false); }
void TCfgCPTxOptForm::N110Click() { SetRememberedBit(true); }

// Gives the four write-protection bytes one value and their complements the inverse, so 0x00 is
// paired with 0xFF. The image changes at once, but Cancel can still undo it from the backup.
void TCfgCPTxOptForm::SetWriteProtection(std::uint8_t value) {
    auto& option = app_.images.OptionImage;
    for (int i : kWriteProtectBytes) option[i] = value;
    for (int i : kWriteProtectComplements) option[i] = static_cast<std::uint8_t>(~value);
    RefreshOptionView();
}

void TCfgCPTxOptForm::ButtonA0Click() { SetWriteProtection(0x00); }
void TCfgCPTxOptForm::ButtonA1Click() { SetWriteProtection(0xFF); }

// The edits are in the image already. Recomputing the four complements here also covers bytes
// whose complement did not match when the dialog opened and that nobody edited.
void TCfgCPTxOptForm::BitBtnOKClick() {
    auto& option = app_.images.OptionImage;
    for (int k = 0; k < 4; ++k)
        option[kWriteProtectComplements[k]] = static_cast<std::uint8_t>(~option[kWriteProtectBytes[k]]);
    closeModal(ModalResult::Ok);
}

void TCfgCPTxOptForm::BitBtnNGClick() {
    RestoreBackup();
    closeModal(ModalResult::Cancel);
}

// Can run twice for one opening: the Cancel button calls it, and ButtonOptClick calls it again for
// a result other than OK. The second copy writes the same bytes.
void TCfgCPTxOptForm::RestoreBackup() {
    std::copy(backup_.begin(), backup_.end(), app_.images.OptionImage.begin());
}

// The user bits sit in byte 2 with the complement in byte 3. Clearing bit 1 of 0xFF gives 0xFD and
// 0x02.
void TCfgCPTxOptForm::SetUserBit(int bit, bool on) {
    auto& option = app_.images.OptionImage;
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    option[2] = static_cast<std::uint8_t>(on ? (option[2] | mask) : (option[2] & ~mask));
    option[3] = static_cast<std::uint8_t>(~option[2]);
    GD32xOptUSER.setCaption(ByteCaption(option[2]));
}

void ButtonOptClick(App& app) {
    if (!app.state.chipSelected) return;
    const bool cpt = OptionBytesInDataArea(app.chip);
    auto& images = app.images;
    // Must come before FormShow, which backs up and displays the option image, not the NVM image.
    if (cpt) std::copy_n(images.NvmImage.begin(), kOptionImageSize, images.OptionImage.begin());
    TCfgCPTxOptForm& form = app.dialogs.TCfgCPTxOptForm;
    form.FormShow();
    app.platform.dialogs.showModal(form);
    // Closed by its close box or Escape: as Cancel, nothing of this opening stays.
    if (form.modalResult() != ModalResult::Ok) form.RestoreBackup();
    LogOptionBytes(app);
    if (cpt) {
        // This runs after Cancel too; the option image has been restored by then, so the NVM image
        // gets back the bytes it held before.
        std::copy_n(images.OptionImage.begin(), kOptionImageSize, images.NvmImage.begin());
        ShowOptionView(app);
    }
}

// The first line lists the value bytes 8, 9, 12 and 13; the second lists bytes 8 to 15 in image
// order, complements included.
void LogOptionBytes(App& app) {
    const auto& option = app.images.OptionImage;
    std::string setting = "Option Byte Setting: ";
    for (int i : kWriteProtectBytes) setting += Printf("%02X ", option[i]);
    std::string buffer = "Option Byte Buffer: ";
    for (int i = 8; i <= 15; ++i) buffer += Printf("%02X ", option[i]);
    app.panel.AddMessageLine(setting);
    app.panel.AddMessageLine(buffer);
}

}  // namespace tavrel
