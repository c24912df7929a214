#pragma once
// The read-address dialog, the BIN offset dialog and the About box, with the values the
// shell keeps between their uses.

#include <cstdint>

#include "shell/controls.h"

namespace tavrel {

class App;

// Created each time "Read Address" is chosen.
class TSetAddressForm : public Form {
public:
    TSetAddressForm();
    Label LabelAddr{*this, "LabelAddr", "设置需要读取的首地址：  "};
    Edit EditAddr{*this, "EditAddr"};
    Label LabelLength{*this, "LabelLength", "设置需要读取的数据长度：  "};
    SpinEdit SpinEditRD{*this, "SpinEditRD", 16, 16, 4096, 16};
    Button BitBtnOK{*this, "BitBtnOK", "OK"};
};

class TFormOfsAddr : public Form {
public:
    TFormOfsAddr();
    Label LabelOfs{*this, "LabelOfs", "设置BIN文件偏移地址：         "};
    Edit EditOfsAddr{*this, "EditOfsAddr"};
    Button BitBtn1{*this, "BitBtn1", "OK"};
};

class TAboutForm : public Form {
public:
    TAboutForm();
    Label LabelProduct{*this, "LabelProduct", "Tavrel200 Programmer Wizard"};
    Label LabelVersion{*this, "LabelVersion"};
    Button BitBtnOK{*this, "BitBtnOK", "OK"};
};

// "Read Address": the dialog, then the values it leaves. Returns whether OK closed it.
bool RunReadAddressDialog(App& app);
void SetAddressFormShow(App& app, TSetAddressForm& form);
void SetAddressBitBtnOKClick(App& app, TSetAddressForm& form);

// BIN file placement: shows the offset dialog; the offset from the image start, or
// nothing when the dialog was not closed with OK or the address is unusable.
void OfsAddrFormShow(App& app);
void OfsAddrBitBtn1Click(App& app);

void About1Click(App& app);

}  // namespace tavrel
