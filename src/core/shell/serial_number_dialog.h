#pragma once
// Running serial numbers on the settings panel, and fixed data written into the image.

#include <optional>

#include "chips/serial_numbers.h"
#include "chips/target_chip.h"
#include "shell/controls.h"

namespace tavrel {

class App;

// The fixed-data dialog; created once and reused, so its choices keep their last values.
class TConfigSNForm : public Form {
public:
    explicit TConfigSNForm(App& app);
    Label Label6{*this, "Label6", "数据存储首地址：   "};
    Edit AddrEditSN{*this, "AddrEditSN", "0x00000000", 10};
    RadioGroup RadioGrpSN{*this, "RadioGrpSN", " SN地址区域 ", {"主数据地址区", "EEP数据地址区"}, 0};
    RadioGroup RadioGroupFM{*this, "RadioGroupFM", "数据格式", {"字符串数据", "16进制数据"}, 0};
    Label Label2{*this, "Label2", "数据内容(16进制格式以空格分隔）：   "};
    Edit EditDataSN{*this, "EditDataSN", "", 255};  // typed text is upper-cased
    Button BitBtnCancel{*this, "BitBtnCancel", "Cancel"};
    Button BitBtnOK{*this, "BitBtnOK", "OK"};

    void FormShow();
    void RadioGrpSNClick();
    void BitBtnOKClick();

private:
    App& app_;
};

// A number as SNEdit1 shows it: decimal or 0x%08X, as ChkBoxSNDP says.
std::string SerialText(App& app, std::uint32_t value);
// The line's next serial number, taken from its serial-state file, in the window: the edit
// shows it, and the host moves the number on for each chip.
void ShowLineSerialNumber(App& app, std::uint32_t next);

void CheckBoxSNClick(App& app);
void ChkBoxSNDPClick(App& app);
// After a chip has passed: the host's copy of the number follows the programmer's.
void AdvanceSerialNumber(App& app);
void ButtonCfgSNClick(App& app);
// Writes the dialog's data at its address; returns false when nothing was stored.
bool StoreFixedData(App& app);

}  // namespace tavrel
