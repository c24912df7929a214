// The chip dialog as the operator drives it: opened by the chooser button, a part picked
// and confirmed, or the dialog left with No.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "dialog_fixture.h"
#include "qt_printers.h"
#include "shell/chip_selection.h"

namespace tavrel::gui {
namespace {

// Picks a part through the dialog's own widgets, then checks what the main window shows once the
// dialog has been confirmed.
TEST_F(DialogTest, chipDialog_okOnAPart_showsNameSizesAndMessage) {
    Start();
    // Set up before the click that opens the dialog. A failed ASSERT in here leaves only this
    // lambda, and the checks after settle() still run.
    whenModal([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "ChipSelForm");
        auto& list = in<QListWidget>(dialog, "ListBoxCP");
        // The comparison is exact, so the trailing space belongs to the item text.
        EXPECT_EQ(list.item(0)->text(), "FG8190F48xx ");
        EXPECT_EQ(list.currentRow(), 0);

        auto& sc = in<QRadioButton>(dialog, "RadioButtonSC");
        EXPECT_FALSE(sc.isVisible());
        // click() acts on the button directly, so it works although the button is hidden.
        sc.click();
        settle();
        EXPECT_TRUE(sc.isChecked());
        EXPECT_FALSE(in<QRadioButton>(dialog, "RadioButtonFG").isChecked());
        // item(4) is null in a list of fewer than five rows, so the count has to hold before the
        // row is used.
        ASSERT_EQ(list.count(), 37);
        ASSERT_EQ(list.item(4)->text(), "SC32F5264LF1G");

        // List items are not widgets: the click goes to the viewport, in whose coordinates
        // visualItemRect() answers.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(4)).center());
        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QToolButton>("DevButton"), Qt::LeftButton);
    settle();

    EXPECT_EQ(find<QLineEdit>("MCUNameEdit")->text(), "SC32F5264LF1G");
    EXPECT_EQ(find<QLabel>("lbFlashSize")->text(), "64K,EEP=512B");
    EXPECT_TRUE(memoText().endsWith("Chip \"SC32F5264LF1G\" has been selected!"));
    EXPECT_TRUE(find<QWidget>("ButtonLdCFG")->isVisible());
    EXPECT_FALSE(find<QWidget>("ButtonOpt")->isVisible());
    // Made for this one opening: nothing of it is left.
    EXPECT_EQ(window().findChild<QDialog*>("TChipSelForm"), nullptr);
}

// The dialog opens with row 0 already current, so this also shows that a preselected row changes
// nothing until it is confirmed.
TEST_F(DialogTest, chipDialog_noBeforeAnyPartWasConfirmed_leavesNameEmptyAndStartSizes) {
    Start();
    whenModal([](QDialog& dialog) { QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnNO"), Qt::LeftButton); });
    QTest::mouseClick(find<QToolButton>("DevButton"), Qt::LeftButton);
    settle();

    EXPECT_EQ(find<QLineEdit>("MCUNameEdit")->text(), "");
    EXPECT_EQ(find<QLabel>("lbFlashSize")->text(), "128K,EEP=0B");
    EXPECT_FALSE(app().state.chipSelected);
    EXPECT_FALSE(memoText().contains("has been selected"));
}

}  // namespace
}  // namespace tavrel::gui
