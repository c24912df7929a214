#pragma once
// The option byte editor: the four write-protection bytes edited bit by bit, each
// complement kept consistent, Cancel restoring what was there when it opened.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/controls.h"

namespace tavrel {

class App;

class TCfgCPTxOptForm : public Form {
public:
    explicit TCfgCPTxOptForm(App& app);

    // Visible rows: caption cell, bits 7..0, value cell.
    struct BitRow {
        int rowCode;
        int byteIndex;
        int complementIndex;
        std::unique_ptr<Label> caption;
        std::array<std::unique_ptr<Label>, 8> bits;  // index = bit number
        std::unique_ptr<Label> value;
    };
    std::vector<BitRow> rows;  // Data 0, Data 1 (hidden), WRP0..WRP3 (shown)
    Button ButtonA0{*this, "ButtonA0", "Clear All to 0"};
    Button ButtonA1{*this, "ButtonA1", "Set All to 1 "};
    Button BitBtnOK{*this, "BitBtnOK", "OK"};
    Button BitBtnNG{*this, "BitBtnNG", "Cancel"};
    MenuItem N03{*this, "N03", "0"};
    MenuItem N110{*this, "N110", "1"};
    // Hidden controls of read-out protection and the user option bits.
    Label Panel86{*this, "Panel86", "RDP"};
    CheckBox GD32xDROP{*this, "GD32xDROP", "Disable Read Out Protection", true};
    CheckBox GD32xEROP{*this, "GD32xEROP", "Enable Read Out Protection"};
    Label PanelGD32xROP{*this, "PanelGD32xROP", "0xA5"};
    Label Panel85{*this, "Panel85", "nRST_STDBY"};
    CheckBox RadBtnNtRstStb{*this, "RadBtnNtRstStb", "1 : No reset generated."};
    CheckBox RadBtnRstStb{*this, "RadBtnRstStb", "0 : Reset generated when Entering Standby."};
    Label Panel99{*this, "Panel99", "nRST_STOP"};
    CheckBox RadBtnNtRstStp{*this, "RadBtnNtRstStp", "1 : No reset generated."};
    CheckBox RadBtnRstStp{*this, "RadBtnRstStp", "0 : Reset generated when Entering Stop."};
    Label Panel101{*this, "Panel101", "WDG_SW"};
    CheckBox RadBtnIWGSW{*this, "RadBtnIWGSW", "1 : Software watcchdog."};
    CheckBox RadBtnIWGHW{*this, "RadBtnIWGHW", "0 : Hardware watchdog."};
    Label GD32xOptUSER{*this, "GD32xOptUSER", "0xFF"};

    void FormShow();
    void RefreshOptionView();
    void PressCell(int rowCode, int bit);  // any mouse button on a bit cell
    void N03Click();
    void N110Click();
    void ButtonA0Click();
    void ButtonA1Click();
    void BitBtnOKClick();
    void BitBtnNGClick();
    void SetUserBit(int bit, bool on);
    void RestoreBackup();

    int rememberedRow() const { return rememberedRow_; }
    int rememberedMask() const { return rememberedMask_; }

private:
    BitRow* RowByCode(int rowCode);
    void SetRememberedBit(bool on);
    void SetWriteProtection(std::uint8_t value);

    App& app_;
    std::array<std::uint8_t, 128> backup_{};
    int rememberedRow_ = 0;
    int rememberedMask_ = 0;
};

void ButtonOptClick(App& app);
void LogOptionBytes(App& app);

}  // namespace tavrel
