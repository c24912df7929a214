#include "shell/main_form.h"

namespace tavrel {
namespace {

constexpr int kGaugePitch = 19;       // 18 high, 1 apart
constexpr int kLastGaugeTop = 450;    // the last gauge always ends at 468
constexpr int kMemoHeightFour = 356;
constexpr int kMemoHeightEight = 278;

}  // namespace

MainForm::MainForm() : Form("TTavrelMGxPrg", "Tavrel200KCP Programmer Wizard") {
    SpdBtnLdPrj.setVisible(false);
    ChkBoxEnROP.setVisible(false);
}

void MainForm::LayOutChannels(int channelCount) {
    const int shown = channelCount <= 4 ? 4 : 8;
    InfoMemo.setHeight(shown == 4 ? kMemoHeightFour : kMemoHeightEight);
    for (int i = 0; i < 8; ++i) {
        Gauge& gauge = Gauges[i];
        const bool visible = i < shown;
        gauge.setVisible(visible);
        if (visible) gauge.setTop(kLastGaugeTop - (shown - 1 - i) * kGaugePitch);
    }
}

}  // namespace tavrel
