/*
 * Sets the main window's starting state and arranges its right column for the number of channels.
 * The constructor hides or disables controls that other code may turn on later, and the layout
 * function can be called again whenever the channel count changes.
 */
#include "shell/main_form.h"

#include <initializer_list>

namespace tavrel {
namespace {

constexpr int kGaugePitch = 19;       // 18 high, 1 apart
constexpr int kLastGaugeTop = 450;    // the last gauge always ends at 468
constexpr int kMemoHeightFour = 356;
constexpr int kMemoHeightEight = 278;

}  // namespace

MainForm::MainForm() : Form("TTavrelMGxPrg", "Tavrel200KCP Programmer Wizard") {
    SpdBtnLdPrj.setVisible(false);
    for (Control* hidden : std::initializer_list<Control*>{&ChkBoxEnROP, &ChkBoxNVM, &ChkBoxEnWDT, &CheckBoxOpt,
                                                           &ButtonOpt, &ButtonLdCFG, &ChkBoxDpFS, &ProductEdit})
        hidden->setVisible(false);
    // Serial-number fields wait for "添加序列号功能"; the count for "限制烧写总数".
    for (Control* waiting : std::initializer_list<Control*>{&SNEdit1, &GainEdit, &AddrEdit, &SNOrderChk,
                                                            &ChkBoxPCSN, &SNRangeEdit, &SpinEditNum})
        waiting->setEnabled(false);
    CheckBoxSN.setHint("序列号只存储于Flash区域！");
}

void MainForm::LayOutChannels(int channelCount) {
    // There are just two layouts: 1 to 4 channels show four gauges, and more show eight.
    const int shown = channelCount <= 4 ? 4 : 8;
    InfoMemo.setHeight(shown == 4 ? kMemoHeightFour : kMemoHeightEight);
    for (int i = 0; i < 8; ++i) {
        Gauge& gauge = Gauges[i];
        const bool visible = i < shown;
        gauge.setVisible(visible);
        // Gauges stack upwards from the last: four have tops 393, 412, 431 and 450, while eight
        // start at 317.
        if (visible) gauge.setTop(kLastGaugeTop - (shown - 1 - i) * kGaugePitch);
    }
}

}  // namespace tavrel
