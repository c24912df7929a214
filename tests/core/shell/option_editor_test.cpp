/*
 * Drives the option byte editor the way an operator would and checks what ends up in the image.
 * Edit queues the actions, the main window's button opens the form and runs them, and the test
 * then compares image bytes 8 to 15. Those bytes hold two data bytes, their two complements, then
 * the same pattern again. OK keeps the changes, while cancelling or closing the form brings the
 * former bytes back. Without a selected chip the form does not open.
 */
#include "shell/option_editor.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tavrel {
namespace {

class OptionEditor : public testing::AppFixture {
protected:
    TCfgCPTxOptForm& editor() { return app->dialogs.TCfgCPTxOptForm; }
    std::vector<std::uint8_t> Bytes8To15() {
        const auto& option = app->images.OptionImage;
        return {option.begin() + 8, option.begin() + 16};
    }
    // The cast is unchecked, so the name has to be that of a label on the form.
    Label& Cell(const char* name) { return *static_cast<Label*>(editor().find(name)); }

    // Opens the editor from the main window and lets the operator act in it.
    void Edit(std::function<void(TCfgCPTxOptForm&)> actions) {
        // Queued before the click, because the click runs the script to its end: the image can be
        // checked as soon as Edit returns.
        fakes.dialogs.scripts.push_back([actions](Form& form) { actions(static_cast<TCfgCPTxOptForm&>(form)); });
        app->main.ButtonOpt.click();
    }
};

TEST_F(OptionEditor, bitCellsChangeTheirByteAndItsComplement) {
    SelectPart("FG8190Sxx");
    Edit([this](TCfgCPTxOptForm& form) {
        EXPECT_EQ(form.caption(), "FG8190Sxx Option Byte Setup");
        Cell("PnlP2B3").mouseDown();
        form.N03.click();
        EXPECT_EQ(Cell("PnlP2B3").caption(), "Bit3=0");
        EXPECT_EQ(Cell("GD32xOptWP2").caption(), "0xF7");
        Cell("PnlP0B0").mouseDown();
        form.N03.click();
        form.BitBtnOK.click();
    });
    // P2B3 has mask 0x08, so byte 12 goes from 0xFF to 0xF7 and its complement, two places further
    // on, from 0x00 to 0x08. P0B0 does the same to bytes 8 and 10, giving 0xFE and 0x01.
    EXPECT_EQ(Bytes8To15(), (std::vector<std::uint8_t>{0xFE, 0xFF, 0x01, 0x00, 0xF7, 0xFF, 0x08, 0x00}));
}

TEST_F(OptionEditor, clearAllThenOkIsLogged) {
    SelectPart("FG8190Sxx");
    Edit([](TCfgCPTxOptForm& form) {
        form.ButtonA0.click();
        form.BitBtnOK.click();
    });
    EXPECT_EQ(Bytes8To15(), (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
    const auto& all = lines();
    EXPECT_EQ(all[all.size() - 2], "> 14:03:22 Option Byte Setting: 00 00 00 00 ");
    EXPECT_EQ(all[all.size() - 1], "> 14:03:22 Option Byte Buffer: 00 00 FF FF 00 00 FF FF ");
}

TEST_F(OptionEditor, cancelOrCloseBoxRestoresAndStillLogs) {
    SelectPart("FG8190Sxx");
    const auto before = Bytes8To15();
    Edit([this](TCfgCPTxOptForm& form) {
        Cell("PnlP1B7").mouseDown();
        form.N03.click();
        form.ButtonA0.click();
        form.BitBtnNG.click();
    });
    EXPECT_EQ(Bytes8To15(), before);
    EXPECT_EQ(lastLine(), "> 14:03:22 Option Byte Buffer: FF FF 00 00 FF FF 00 00 ");

    // No button is pressed, so the script ends without a result and the form must treat that like
    // a cancel.
    Edit([](TCfgCPTxOptForm& form) { form.ButtonA0.click(); });  // closed by its close box
    EXPECT_EQ(Bytes8To15(), before);
}

TEST_F(OptionEditor, setAllToOneAndTheRememberedCellSurvivesOpenings) {
    SelectPart("FG8190Sxx");
    Edit([this](TCfgCPTxOptForm& form) {
        form.ButtonA0.click();
        Cell("PnlP3B6").mouseDown();
        form.N110.click();
        // Clearing everything first makes the result exact: 0x00 with bit 6 set is 0x40, the same
        // value the next opening remembers as its mask.
        EXPECT_EQ(Cell("GD32xOptWP3").caption(), "0x40");
        form.BitBtnOK.click();
    });
    Edit([](TCfgCPTxOptForm& form) {
        EXPECT_EQ(form.rememberedRow(), 5);
        EXPECT_EQ(form.rememberedMask(), 0x40);
        form.ButtonA1.click();
        form.BitBtnOK.click();
    });
    EXPECT_EQ(Bytes8To15(), (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST_F(OptionEditor, cptPartsEditTheDataAreaImage) {
    SelectPart("CPT2816QN24-A1");
    app->images.NvmImage.fill(0xFF);
    Edit([](TCfgCPTxOptForm& form) { form.BitBtnOK.click(); });
    const auto& nvm = app->images.NvmImage;
    EXPECT_EQ(nvm[9], 0xFF);
    // The fill left these complements at 0xFF, which contradicts data bytes of 0xFF. Opening and
    // confirming without touching a cell is enough to bring them to 0x00.
    for (int i : {10, 11, 14, 15}) EXPECT_EQ(nvm[i], 0x00) << i;
    EXPECT_EQ(app->main.TabSheetEEP.caption(), "Option Data");
}

TEST_F(OptionEditor, needsAChip) {
    app->main.ButtonOpt.click();
    EXPECT_TRUE(fakes.dialogs.shown.empty());
}

TEST_F(OptionEditor, hiddenReadProtectionAndUserBitsKeepComplements) {
    TCfgCPTxOptForm& form = editor();
    form.GD32xEROP.setChecked(true);
    EXPECT_EQ(app->images.OptionImage[0], 0x00);
    EXPECT_EQ(app->images.OptionImage[1], 0xFF);
    app->images.OptionImage[2] = 0xFF;
    // Bit 1 has mask 0x02, so 0xFF becomes 0xFD and the byte after it takes the complement 0x02.
    form.SetUserBit(1, false);
    EXPECT_EQ(app->images.OptionImage[2], 0xFD);
    EXPECT_EQ(app->images.OptionImage[3], 0x02);
    EXPECT_EQ(form.GD32xOptUSER.caption(), "0xFD");
}

}  // namespace
}  // namespace tavrel
