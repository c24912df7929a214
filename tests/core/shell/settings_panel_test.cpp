/*
 * Checks both directions between the main window's controls and the settings record.
 * GatherProgrammingSettings reads the controls into flag bytes, scaled times and serial numbers,
 * and ShowProgrammingSettings puts a record back into the controls. Several tests run one after
 * the other to show that what is displayed is also what is sent. Values the window cannot hold are
 * clamped and reported, and unreadable serial text stops a gather part of the way through.
 */
#include "shell/settings_panel.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "text/integer_text.h"

namespace tavrel {
namespace {

class Settings : public testing::AppFixture {
protected:
    MainForm& m() { return app->main; }
    // A reference to the live record, so a test can plant values for Show or read what Gather
    // stored.
    ProgrammingSettings& s() { return app->settings; }
};

TEST_F(Settings, defaultsGatherToTheirBytes) {
    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().snFlags, 0xE0);
    // The low two bits carry the voltage choice, here item 1; the remaining 0x20 comes from the
    // bits that gathering keeps.
    EXPECT_EQ(s().interfaceFlags, 0x21);
    EXPECT_EQ(s().powerFlags, 0x00);
    EXPECT_EQ(s().memoryFlags, 0x00);
    EXPECT_EQ(s().checkFlags, 0x00);
    EXPECT_EQ(s().chipInTime, 17);
    EXPECT_EQ(s().chipOutTime, 17);
    EXPECT_EQ(s().powerUpTime, 10);
    EXPECT_EQ(s().powerDownTime, 10);
    EXPECT_EQ(s().runTime, 50);
    EXPECT_EQ(s().autoDetect, 0);
    EXPECT_EQ(s().snIncrement, 1);
    EXPECT_EQ(s().snAddress, 0xFFF0u);
    EXPECT_EQ(s().snValue, 0u);
    EXPECT_EQ(s().snSize, 4);
    EXPECT_EQ(s().snEnabled, 0);
    EXPECT_EQ(s().countLimitOn, 0);
    EXPECT_EQ(s().optionWrite, 1);  // CheckBoxOpt is ticked by default
    EXPECT_EQ(s().nvmWrite, 0);
}

TEST_F(Settings, controlsToFlagBits) {
    m().RadioGpVolt.setItemIndex(0);
    m().ChkBoxVDD.setChecked(false);
    m().RadioGrpRST.setItemIndex(2);
    m().ChkBoxBlkEr.setChecked(true);
    m().ChkBoxEnROP.setChecked(true);
    m().ChkBoxNVM.setChecked(true);
    m().ChkBoxEnWDT.setChecked(true);
    m().ChkBoxAuto.setChecked(true);
    s().interfaceFlags = 0xFF;  // kept bits survive, the voltage bits do not
    GatherProgrammingSettings(*app);
    // Only the low two bits are replaced, by item 0, so 0xFF becomes 0xFC.
    EXPECT_EQ(s().interfaceFlags, 0xFC);
    // 0x10 stands for the unticked supply box and the low two bits hold reset item 2, together
    // 0x12.
    EXPECT_EQ(s().powerFlags, 0x12);
    EXPECT_EQ(s().checkFlags, 0x81);
    EXPECT_EQ(s().memoryFlags, 0x13);
    EXPECT_EQ(s().nvmWrite, 1);
    EXPECT_EQ(s().autoDetect, 0x0F);

    m().CheckBoxRun.setChecked(true);
    m().ChkBoxRunSHT.setChecked(true);
    m().ChkBoxVDD.setChecked(true);
    GatherProgrammingSettings(*app);
    // Ticking the supply box again removes 0x10, and the two run boxes add 0x84 to reset item 2:
    // 0x86.
    EXPECT_EQ(s().powerFlags, 0x86);
}

TEST_F(Settings, scTakesOptionWriteFromTheDataAreaBox) {
    SelectPart("SC32F5264LF1G");
    m().ChkBoxNVM.setChecked(true);
    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().optionWrite, 1);
    // The mask picks two bits that are zero in the default 0xE0. Selecting the part set one of
    // them, and gathering must not clear it.
    EXPECT_EQ(s().snFlags & 0x0C, 0x08);  // the profile's bits are kept
}

TEST_F(Settings, spinEditsRoundTripThroughTheRecord) {
    m().ChkBoxAuto.setChecked(true);
    m().SpinEditOut.setValue(2000);
    m().SpinEditIn.setValue(1500);
    GatherProgrammingSettings(*app);
    // The record counts in steps of 30 ms and drops the remainder: 2000 / 30 gives 66, while 1500
    // / 30 is exactly 50.
    EXPECT_EQ(s().chipOutTime, 66);
    EXPECT_EQ(s().chipInTime, 50);
    // Moves the control away from the stored value, so the check below proves that Show really
    // wrote it. 66 steps come back as 1980, not as the 2000 first entered.
    m().SpinEditOut.setValue(300);
    ShowProgrammingSettings(*app, 0);
    EXPECT_EQ(m().SpinEditOut.value(), 1980);
    EXPECT_EQ(m().SpinEditIn.value(), 1500);
}

TEST_F(Settings, serialNumberTexts) {
    // Only the low 32 bits are kept, so this text ends up as 1. The other two show that 0x and $
    // both mark hexadecimal.
    m().SNEdit1.setText("4294967297");  // 2^32 + 1
    m().GainEdit.setText("0x10");
    m().AddrEdit.setText("$8000");
    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().snValue, 1u);
    EXPECT_EQ(s().snIncrement, 16);
    EXPECT_EQ(s().snAddress, 0x8000u);
    m().GainEdit.setText("9999");
    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().snIncrement, 9999);
}

TEST_F(Settings, badSerialTextStopsTheCommandAfterTheEarlierFields) {
    m().ChkBoxAuto.setChecked(true);
    m().GainEdit.setText("0xZZ");
    // The exception leaves the record half updated: fields gathered before the bad one keep their
    // new values and nothing is rolled back.
    EXPECT_THROW(GatherProgrammingSettings(*app), ConvertError);
    EXPECT_EQ(s().autoDetect, 0x0F);  // gathered before the failing step

    // Through the command path the operator sees the standard error box.
    app->RunCommand([this] { GatherProgrammingSettings(*app); });
    // RunCommand catches the exception and turns it into a prompt. The text in brackets names the
    // field that could not be read.
    ASSERT_FALSE(fakes.prompts.shown.empty());
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
    EXPECT_EQ(fakes.prompts.shown.back().text, "'0xZZ' is not a valid integer value (序列号增量)");
}

TEST_F(Settings, countLimitOfZeroUnticksTheBox) {
    m().CheckBoxCtrl.setChecked(true);
    EXPECT_TRUE(m().SpinEditNum.enabled());
    // The count is still 0 here. A limit of 0 means no limit, so gathering unticks the box, and
    // that in turn disables the spin edit.
    GatherProgrammingSettings(*app);
    EXPECT_FALSE(m().CheckBoxCtrl.checked());
    EXPECT_FALSE(m().SpinEditNum.enabled());
    EXPECT_EQ(s().countLimitOn, 0);

    m().CheckBoxCtrl.setChecked(true);
    m().SpinEditNum.setValue(5000);
    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().countLimitOn, 0x0F);
    EXPECT_EQ(s().countLimit, 5000u);
}

TEST_F(Settings, automaticDetectionEnablesTheSettlingTimes) {
    EXPECT_TRUE(m().SpinEditIn.enabled());  // enabled until the box first changes
    m().ChkBoxAuto.setChecked(true);
    // The box has to be ticked first, since only a real change runs the handler that disables the
    // two edits.
    m().ChkBoxAuto.setChecked(false);
    EXPECT_FALSE(m().SpinEditIn.enabled());
    EXPECT_FALSE(m().SpinEditOut.enabled());
}

TEST_F(Settings, showPutsARecordBackIntoTheControls) {
    ProgrammingSettings& r = s();
    r.interfaceFlags = 0x00;
    r.powerFlags = 0x96;  // supply stays on, run the chip, run and shut, reset item 2
    r.checkFlags = 0x81;
    r.memoryFlags = 0x11;
    r.optionWrite = 0;
    r.autoDetect = 0x0F;
    // The times are stored in steps: 10 of 30 ms give 300 here, and further down a power-down of 1
    // and a run time of 200 in steps of 10 give 10 and 2000.
    r.chipInTime = 10;
    r.chipOutTime = 66;
    r.powerUpTime = 200;
    r.powerDownTime = 1;
    r.runTime = 200;
    r.countLimitOn = 0x0F;
    r.countLimit = 0;
    r.snEnabled = 0x0F;
    r.snIncrement = 0x1234;
    // With the top bit set the restored text is negative. Reading -2147483648 back has to give the
    // same bit pattern, which the gather after the checks confirms.
    r.snValue = 0x80000000;
    r.snAddress = 0x1FFF0;
    // With these bits at zero the order box is unticked but the decimal box is ticked, so the
    // number appears in decimal.
    r.snFlags = 0x00;
    ShowProgrammingSettings(*app, 0x01);
    EXPECT_EQ(m().RadioGpVolt.itemIndex(), 0);
    EXPECT_FALSE(m().ChkBoxVDD.checked());
    EXPECT_TRUE(m().CheckBoxRun.checked());
    EXPECT_TRUE(m().ChkBoxRunSHT.checked());
    EXPECT_EQ(m().RadioGrpRST.itemIndex(), 2);
    EXPECT_TRUE(m().ChkBoxBlkEr.checked());
    EXPECT_TRUE(m().ChkBoxEnROP.checked());
    EXPECT_FALSE(m().CheckBoxOpt.checked());  // optionWrite overrides the flag bit
    EXPECT_TRUE(m().ChkBoxEnWDT.checked());
    EXPECT_TRUE(m().ChkBoxNVM.checked());
    EXPECT_TRUE(m().ChkBoxAuto.checked());
    EXPECT_EQ(m().SpinEditIn.value(), 300);
    EXPECT_EQ(m().SpinEditPwdTim.value(), 10);
    EXPECT_EQ(m().SpinEditRTM.value(), 2000);
    EXPECT_FALSE(m().CheckBoxCtrl.checked());  // a limit of 0 is no limit
    EXPECT_TRUE(m().CheckBoxSN.checked());
    EXPECT_TRUE(m().SNEdit1.enabled());
    EXPECT_EQ(m().GainEdit.text(), "0x1234");
    EXPECT_FALSE(m().SNOrderChk.checked());
    EXPECT_TRUE(m().ChkBoxSNDP.checked());
    EXPECT_EQ(m().SNEdit1.text(), "-2147483648");  // signed on restore
    EXPECT_EQ(m().AddrEdit.text(), "0x0001FFF0");

    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().snValue, 0x80000000u);  // the same 32 bits come back

    // With serial numbers off, Show fills in the default texts and ignores the number still held
    // in the record.
    s().snEnabled = 0;
    ShowProgrammingSettings(*app, 0);
    EXPECT_EQ(m().SNEdit1.text(), "0x00000000");
    EXPECT_EQ(m().AddrEdit.text(), "0x0000FFF0");
    EXPECT_FALSE(m().SNEdit1.enabled());
}

TEST_F(Settings, aValueTheWindowCannotShowIsClampedUsedAndReported) {
    // The complete list of messages is compared below, so all other fields must hold values the
    // window can show, or they would add lines of their own.
    GatherProgrammingSettings(*app);  // a record of the window's own values
    s().interfaceFlags = 0x03;        // level 3: the group offers 0 and 1
    s().powerFlags = 0x13;            // reset choice 3: the group offers 0 to 2
    s().chipInTime = 60;              // 1800 ms: the spin edit takes 300 to 1500
    ShowProgrammingSettings(*app, 0);
    EXPECT_EQ(m().RadioGpVolt.itemIndex(), 1);
    EXPECT_EQ(m().RadioGrpRST.itemIndex(), 2);
    EXPECT_EQ(m().SpinEditIn.value(), 1500);
    std::vector<std::string> said;
    // Keeps only the clamping messages, in the order the fields are restored; the panel also holds
    // other lines.
    for (const auto& line : app->panel.lines())
        if (std::string(line).find("The project's") != std::string::npos) said.emplace_back(line);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "> 14:03:22 The project's choice 3 of \"接口电平\" is not offered; \"5.0V\" is used.",
                        "> 14:03:22 The project's choice 3 of \"复位信号（RESET）\" is not offered; \"输出复位后关闭\" is used.",
                        "> 14:03:22 The project's value 1800 of SpinEditIn is outside 300-1500; 1500 is used."}));
    GatherProgrammingSettings(*app);
    EXPECT_EQ(s().interfaceFlags & 0x03, 1);  // what is shown is what is sent
    EXPECT_EQ(s().powerFlags & 0x03, 2);
    // The clamped 1500 ms divide by 30 to 50, so the record no longer holds the 60 it came with.
    EXPECT_EQ(s().chipInTime, 50);
}

TEST_F(Settings, restoringSurvivesAnUnreadableSerialText) {
    m().SNEdit1.setText("junk");
    s().snEnabled = 0x0F;
    s().snValue = 7;
    // Switching to decimal over unreadable text normally raises a prompt. While restoring, the old
    // text is about to be replaced, so it must neither prompt nor stop the new value.
    ShowProgrammingSettings(*app, 0x01);
    EXPECT_EQ(m().SNEdit1.text(), "7");
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

}  // namespace
}  // namespace tavrel
