/*
 * Checks the rules the rest of the program relies on in its controls: a handler runs only when
 * code really changes a value, the form's revision advances with such changes, and a gauge stays
 * within its range.
 */
#include "shell/controls.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(CheckBox, codeChangeRunsHandlerOnlyOnRealChange) {
    Form form("F", "F");
    CheckBox box(form, "ChkBoxAuto", "自动芯片检测");
    int clicks = 0;
    box.onClick = [&] { ++clicks; };
    // The box starts unchecked, so this is no change and must not run the handler.
    box.setChecked(false);
    EXPECT_EQ(clicks, 0);
    box.setChecked(true);
    box.setChecked(true);
    EXPECT_EQ(clicks, 1);
}

TEST(RadioGroup, codeChangeRunsHandlerOnlyOnRealChange) {
    Form form("F", "F");
    RadioGroup group(form, "RadioGrpRST", "", {"a", "b", "c"}, 0);
    int clicks = 0;
    group.onClick = [&] { ++clicks; };
    group.setItemIndex(0);
    group.setItemIndex(2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(group.itemIndex(), 2);
}

TEST(Form, revisionAdvancesOnChangesAndControlsAreFoundByName) {
    Form form("F", "F");
    Gauge gauge(form, "Gauge1");
    const auto before = form.revision();
    gauge.setProgress(50);
    EXPECT_GT(form.revision(), before);
    const auto after = form.revision();
    // Setting the value it already has must leave the revision alone.
    gauge.setProgress(50);
    EXPECT_EQ(form.revision(), after);
    EXPECT_EQ(form.find("Gauge1"), &gauge);
    EXPECT_EQ(form.find("Gauge2"), nullptr);
}

TEST(Gauge, progressStaysWithinMaximum) {
    Form form("F", "F");
    Gauge gauge(form, "Gauge1");
    gauge.setMaximum(500);
    gauge.advance(600);
    EXPECT_EQ(gauge.progress(), 500);
    // Lowering the maximum below the current progress pulls the progress down with it, here from
    // 500 to 10.
    gauge.setMaximum(10);
    EXPECT_EQ(gauge.progress(), 10);
    gauge.setProgress(-3);
    EXPECT_EQ(gauge.progress(), 0);
}

TEST(Button, disabledButtonIgnoresClicks) {
    Form form("F", "F");
    Button button(form, "SpdBtnProg", "编程");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.setEnabled(false);
    button.click();
    EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace tavrel
