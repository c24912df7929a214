#pragma once
// The log configuration dialog: how the exit log is named and written. Its controls are
// the live log settings for the whole run.

#include "shell/controls.h"

namespace tavrel {

class App;

class TLogCfgForm : public Form {
public:
    explicit TLogCfgForm(App& app);
    CheckBox CheckBoxLog{*this, "CheckBoxLog", "生成Logog文件", true};
    RadioGroup RadioGrpCreat{*this, "RadioGrpCreat", "Log文件生成方式", {"系统自动生成Logo文件", "客户指定Log文件"}, 0};
    RadioGroup RadioGrpMod{*this, "RadioGrpMod", "客户Log文件配置", {"生成新的文件", "覆盖原文件", "追加到原文件尾部"}, 0};
    Label Label1{*this, "Label1", "指定Log文件名：       "};
    Edit EditLogName{*this, "EditLogName", "ZUVa2021.log"};
    Button SpeedButtonOP{*this, "SpeedButtonOP", "浏览"};
    Button OK{*this, "OK", "OK"};

    void CheckBoxLogClick();
    void RadioGrpCreatClick();
    void SpeedButtonOPClick();
    void OKClick();
    // Whenever the dialog closes, by OK or its close box: GenLogX.cfg is rewritten.
    void FormClose();

private:
    App& app_;
};

}  // namespace tavrel
