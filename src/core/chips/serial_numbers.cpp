#include "chips/serial_numbers.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "images/memory_images.h"
#include "shell/app.h"
#include "text/integer_text.h"
#include "text/text_encoding.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr std::uint32_t kFixedDataWrap = 0x100000;  // positions wrap inside the first MiB

std::string SerialText(App& app, std::uint32_t value) {
    return app.main.ChkBoxSNDP.checked() ? Printf("%u", value) : Printf("0x%08X", value);
}

// A string goes to the chip as GBK, the code page the operators' tools read; a text GBK
// cannot carry whole is refused rather than stored with stand-in characters.
std::optional<std::vector<std::uint8_t>> FixedDataBytes(const TConfigSNForm& form) {
    const std::string& text = form.EditDataSN.text();
    if (form.RadioGroupFM.itemIndex() == 0) {
        const std::string gbk = Utf8ToGbk(text);
        if (GbkToUtf8(gbk) != text) return std::nullopt;
        return std::vector<std::uint8_t>(gbk.begin(), gbk.end());
    }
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

std::uint32_t DataAreaWrittenBytes(const TargetChip& chip) {
    constexpr std::uint32_t kOptionBytesSent = 128;
    switch (chip.Family) {
    case ChipFamily::CPT: return kOptionBytesSent;
    case ChipFamily::FG: return 0;  // no data area: nothing sends the NVM image
    default: return std::min<std::uint32_t>(chip.NvmSize, kNvmImageSize);
    }
}

bool StoreFixedData(App& app) {
    TConfigSNForm& form = app.dialogs.TConfigSNForm;
    const auto address = static_cast<std::uint32_t>(StrToInt(form.AddrEditSN.text()));
    const auto fixed = FixedDataBytes(form);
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
        const std::uint64_t offset = static_cast<std::uint32_t>(address - chip.NvmStart);
        if (areaSize == 0) {
            app.prompts().error("芯片" + chip.PartName + "没有可写入的EEP数据区：数据未保存！");
            return false;
        }
        if (address < chip.NvmStart || offset + bytes.size() > areaSize) {
            app.prompts().error(Printf("数据超出EEP数据地址区：0x%08X-0x%08X！", chip.NvmStart,
                                       static_cast<std::uint32_t>(chip.NvmStart + areaSize - 1)));
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), app.images.NvmImage.begin() + static_cast<std::ptrdiff_t>(offset));
        if (chip.Family == ChipFamily::CPT) {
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
