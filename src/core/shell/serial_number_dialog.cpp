/*
 * Handles the serial number controls of the main window and a dialog that puts fixed bytes into an
 * image. The dialog's OK handler calls StoreFixedData, which reads the form through app, converts
 * its text to bytes and writes them to main flash or the data area, as the region choice says. The
 * range checks come before the first write, so refused data leaves the images as they were. After
 * a store the matching view is redrawn, for main flash once the checksums have been refreshed.
 */
#include "shell/serial_number_dialog.h"

#include <algorithm>
#include <cctype>

#include "chips/family_profile.h"
#include "images/memory_images.h"
#include "shell/app.h"
#include "shell/image_views.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr std::uint32_t kFixedDataWrap = 0x100000;  // positions wrap inside the first MiB

}  // namespace

// The value 255 becomes 255 with the box ticked and 0x000000FF without it.
std::string SerialText(App& app, std::uint32_t value) {
    return app.main.ChkBoxSNDP.checked() ? Printf("%u", value) : Printf("0x%08X", value);
}

void ShowLineSerialNumber(App& app, std::uint32_t next) {
    app.main.SNEdit1.setText(SerialText(app, next));
    app.main.ChkBoxPCSN.setChecked(true);
}

TConfigSNForm::TConfigSNForm(App& app) : Form("TConfigSNForm", "Config S/N Constant"), app_(app) {
    RadioGrpSN.onClick = [this] { RadioGrpSNClick(); };
    BitBtnOK.onClick = [this] { BitBtnOKClick(); };
    BitBtnCancel.onClick = [this] { closeModal(ModalResult::Cancel); };
    EditDataSN.onChange = [this] {
        std::string upper = EditDataSN.text();
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EditDataSN.setText(upper);
    };
}

void TConfigSNForm::FormShow() { AddrEditSN.setText(Printf("0x%08X", app_.chip.FlashStart)); }

// Changing the region replaces a typed address with the start of the chosen region.
void TConfigSNForm::RadioGrpSNClick() {
    const bool eep = RadioGrpSN.itemIndex() == 1;
    AddrEditSN.setText(Printf("0x%08X", eep ? app_.chip.NvmStart : app_.chip.FlashStart));
}

void TConfigSNForm::BitBtnOKClick() {
    // Empty data keeps the dialog open and moves the focus to the field to fill.
    if (EditDataSN.text().empty()) {
        app_.prompts().info("请输入有效的序列号数据!");
        focus(EditDataSN);
        return;
    }
    try {
        // The typed address is converted in this call, and a ConvertError from it ends in a box
        // instead of leaving the click handler.
        StoreFixedData(app_);
    } catch (const ConvertError& error) {
        app_.prompts().error(error.what());
    }
    closeModal(ModalResult::Ok);
}

void CheckBoxSNClick(App& app) {
    MainForm& m = app.main;
    const bool on = m.CheckBoxSN.checked();
    for (Control* control : std::initializer_list<Control*>{&m.AddrEdit, &m.SNEdit1, &m.GainEdit, &m.SNOrderChk,
                                                            &m.ChkBoxPCSN, &m.SNRangeEdit})
        control->setEnabled(on);
    app.settings.snEnabled = on ? 0x0F : 0x00;
}

void ChkBoxSNDPClick(App& app) {
    // Read as 64 bits because serial numbers use the full unsigned 32-bit range: 4294967295 does
    // not fit a signed 32-bit integer but survives the cast and shows as 0xFFFFFFFF.
    const auto value = static_cast<std::uint32_t>(StrToInt64(app.main.SNEdit1.text()));
    app.main.SNEdit1.setText(SerialText(app, value));
}

// Does nothing unless both serial numbering and ChkBoxPCSN are ticked.
void AdvanceSerialNumber(App& app) {
    if (!app.main.ChkBoxPCSN.checked() || !app.main.CheckBoxSN.checked()) return;
    app.hostSerialNumbers().FollowPassingChip();
}

void ButtonCfgSNClick(App& app) {
    if (!app.state.chipSelected || !app.state.fileLoaded) {
        app.prompts().info("请先选择芯片并加载数据文件！");
        return;
    }
    TConfigSNForm& form = app.dialogs.TConfigSNForm;
    form.FormShow();
    app.platform.dialogs.showModal(form);
}

bool StoreFixedData(App& app) {
    TConfigSNForm& form = app.dialogs.TConfigSNForm;
    const auto address = static_cast<std::uint32_t>(StrToInt(form.AddrEditSN.text()));
    // The flag is true for the second format, hexadecimal data, and false for string data.
    const auto fixed = FixedDataBytes(form.EditDataSN.text(), form.RadioGroupFM.itemIndex() != 0);
    if (!fixed) {
        app.prompts().error("The text \"" + form.EditDataSN.text() +
                            "\" holds characters the GBK code page cannot carry: nothing stored.");
        return false;
    }
    const std::vector<std::uint8_t>& bytes = *fixed;
    const TargetChip& chip = app.chip;

    if (form.RadioGrpSN.itemIndex() == 1) {
        // Data-area data goes where the next write of that area takes it from, and only
        // when it fits there: never into bytes no command sends.
        const std::uint64_t areaSize = DataAreaWrittenBytes(chip);
        // This unsigned subtraction wraps when the address lies below NvmStart, so the offset
        // means something only together with the address comparison below. Being 64 bits wide, it
        // lets the size be added without overflow.
        const std::uint64_t offset = static_cast<std::uint32_t>(address - chip.NvmStart);
        if (areaSize == 0) {
            app.prompts().error("芯片" + chip.PartName + "没有可写入的EEP数据区：数据未保存！");
            return false;
        }
        // Data may end exactly at the end of the area: with 512 bytes, 4 bytes fit at offset 508
        // but not at 509.
        if (address < chip.NvmStart || offset + bytes.size() > areaSize) {
            app.prompts().error(Printf("数据超出EEP数据地址区：0x%08X-0x%08X！", chip.NvmStart,
                                       static_cast<std::uint32_t>(chip.NvmStart + areaSize - 1)));
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), app.images.NvmImage.begin() + static_cast<std::ptrdiff_t>(offset));
        if (OptionBytesInDataArea(chip)) {
            // The option write sends the option image; the view and editor show the NVM copy.
            std::copy(bytes.begin(), bytes.end(), app.images.OptionImage.begin() + static_cast<std::ptrdiff_t>(offset));
            ShowOptionView(app);
        } else {
            ShowNvmView(app);
        }
        return true;
    }

    // Positions wrap inside the first MiB, as the address field has always been read; what
    // would land past the chip's flash is refused rather than stored where nothing sends it.
    const std::uint32_t start = (address - chip.FlashStart) % kFixedDataWrap;
    // The limit is in bytes, so 64 KB gives 65536. With flash at 0x08000000, the address
    // 0x08100010 has distance 0x100010, which wraps to start 0x10 and passes this check.
    const std::uint64_t flashBytes = std::uint64_t{chip.FlashKB} * 1024;
    if (start + bytes.size() > flashBytes) {
        app.prompts().error(Printf("数据超出主数据地址区：0x%08X-0x%08X！", chip.FlashStart, chip.FlashEnd));
        return false;
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) app.images.MainFlashImage[start + k] = bytes[k];
    // The next download carries checksums of the image the chips will receive.
    RefreshFlashChecksums(app, chip.FlashStart, chip.FlashEnd);
    ShowChipChecksum(app);
    ShowFlashView(app, chip.FlashStart, chip.FlashEnd);
    return true;
}

}  // namespace tavrel
