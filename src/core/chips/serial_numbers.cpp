#include "chips/serial_numbers.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "images/memory_images.h"
#include "shell/app.h"
#include "shell/integer_text.h"
#include "shell/text_format.h"

namespace tavrel {
namespace {

constexpr std::uint32_t kFixedDataWrap = 0x100000;  // positions wrap inside the first MiB

std::string SerialText(App& app, std::uint32_t value) {
    return app.main.ChkBoxSNDP.checked() ? Printf("%u", value) : Printf("0x%08X", value);
}

std::vector<std::uint8_t> FixedDataBytes(const TConfigSNForm& form) {
    const std::string& text = form.EditDataSN.text();
    if (form.RadioGroupFM.itemIndex() == 0) return {text.begin(), text.end()};
    std::vector<std::uint8_t> bytes;
    std::istringstream tokens(text);
    for (std::string token; tokens >> token;) bytes.push_back(HexTokenByte(token));
    return bytes;
}

}  // namespace

TConfigSNForm::TConfigSNForm(App& app) : Form("TConfigSNForm", "Config S/N Constant"), app_(app) {
    RadioGrpSN.onClick = [this] { RadioGrpSNClick(); };
    BitBtnOK.onClick = [this] { BitBtnOKClick(); };
    BitBtnCancel.onClick = [this] { closeModal(ModalResult::Cancel); };
    EditDataSN.onChange = [this] {
        std::string upper = EditDataSN.text();
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EditDataSN.setText(upper);
    };
}

void TConfigSNForm::FormShow() { AddrEditSN.setText(Printf("0x%08X", app_.chip.FlashStart)); }

void TConfigSNForm::RadioGrpSNClick() {
    const bool eep = RadioGrpSN.itemIndex() == 1;
    AddrEditSN.setText(Printf("0x%08X", eep ? app_.chip.NvmStart : app_.chip.FlashStart));
}

void TConfigSNForm::BitBtnOKClick() {
    if (EditDataSN.text().empty()) {
        app_.prompts().info("请输入有效的序列号数据!");
        focus(EditDataSN);
        return;
    }
    try {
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
                                                            &m.ChkBoxPCSN})
        control->setEnabled(on);
    app.settings.snEnabled = on ? 0x0F : 0x00;
}

void ChkBoxSNDPClick(App& app) {
    const auto value = static_cast<std::uint32_t>(StrToInt64(app.main.SNEdit1.text()));
    app.main.SNEdit1.setText(SerialText(app, value));
}

void AdvanceSerialNumber(App& app) {
    if (!app.main.ChkBoxPCSN.checked() || !app.main.CheckBoxSN.checked()) return;
    app.settings.snValue += app.settings.snIncrement;
    app.main.SNEdit1.setText(SerialText(app, app.settings.snValue));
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
    const std::vector<std::uint8_t> bytes = FixedDataBytes(form);
    const TargetChip& chip = app.chip;

    if (form.RadioGrpSN.itemIndex() == 1) {
        // Data-area data goes into the data-area image, and only when it fits there.
        const std::uint64_t areaSize = std::min<std::uint64_t>(chip.NvmEnd - chip.NvmStart + 1ull, kNvmImageSize);
        const std::uint64_t offset = static_cast<std::uint32_t>(address - chip.NvmStart);
        if (address < chip.NvmStart || chip.NvmEnd < chip.NvmStart || offset + bytes.size() > areaSize) {
            app.prompts().error(Printf("数据超出EEP数据地址区：0x%08X-0x%08X！", chip.NvmStart, chip.NvmEnd));
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), app.images.NvmImage.begin() + static_cast<std::ptrdiff_t>(offset));
        if (chip.Family == ChipFamily::CPT) ShowOptionView(app);
        else if (chip.NvmSize != 0) ShowNvmView(app);
        return true;
    }

    const std::uint32_t start = address - chip.FlashStart;
    for (std::size_t k = 0; k < bytes.size(); ++k)
        app.images.MainFlashImage[(start + k) % kFixedDataWrap] = bytes[k];
    // The next download carries checksums of the image the chips will receive.
    RefreshFlashChecksums(app, chip.FlashStart, chip.FlashEnd);
    ShowChipChecksum(app);
    ShowFlashView(app, chip.FlashStart, chip.FlashEnd);
    return true;
}

std::uint8_t HexTokenByte(const std::string& token) {
    std::uint8_t value = 0;
    for (char c : token) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        value = static_cast<std::uint8_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace tavrel
