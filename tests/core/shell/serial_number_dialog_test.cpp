/*
 * Checks the serial number fields of the main window and the dialog that stores fixed data in the
 * images. The first tests switch the fields on, toggle between hexadecimal and decimal text and
 * advance the number from chip to chip. The later ones go through StoreFixed, which fills the
 * dialog and presses OK, and then look at the flash, NVM or option image. Data that does not fit
 * its area, or cannot be encoded, must leave the image untouched and raise a prompt. These dialog
 * tests need both a selected part and the fileLoaded flag.
 */
#include "shell/serial_number_dialog.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tavrel {
namespace {

class SerialNumbers : public testing::AppFixture {
protected:
    MainForm& m() { return app->main; }

    // Opens the fixed-data dialog and lets the operator fill it and press OK.
    void StoreFixed(int area, int format, const std::string& address, const std::string& data) {
        // Address and data are captured by copy, so the queued script does not depend on the
        // caller's strings.
        fakes.dialogs.scripts.push_back([=, this](Form& form) {
            auto& dialog = static_cast<TConfigSNForm&>(form);
            // The area is chosen before the address is typed, because changing the area loads that
            // area's start address into the edit and would overwrite it.
            dialog.RadioGrpSN.setItemIndex(area);
            dialog.RadioGroupFM.setItemIndex(format);
            dialog.AddrEditSN.setText(address);
            dialog.EditDataSN.setText(data);
            dialog.BitBtnOK.click();
        });
        m().ButtonCfgSN.click();
    }
};

TEST_F(SerialNumbers, enablingUnlocksTheFields) {
    m().CheckBoxSN.setChecked(true);
    for (const Control* c : std::initializer_list<const Control*>{&m().SNEdit1, &m().GainEdit, &m().AddrEdit,
                                                                  &m().SNOrderChk, &m().ChkBoxPCSN})
        EXPECT_TRUE(c->enabled()) << c->name();
    EXPECT_EQ(app->settings.snEnabled, 0x0F);
    m().CheckBoxSN.setChecked(false);
    EXPECT_FALSE(m().SNEdit1.enabled());
    EXPECT_EQ(app->settings.snEnabled, 0x00);
}

TEST_F(SerialNumbers, decimalDisplayTogglesTheText) {
    m().SNEdit1.setText("0x0000000A");
    m().ChkBoxSNDP.setChecked(true);
    EXPECT_EQ(m().SNEdit1.text(), "10");
    m().ChkBoxSNDP.setChecked(false);
    EXPECT_EQ(m().SNEdit1.text(), "0x0000000A");
    // The largest 32-bit value shows that the decimal text is unsigned: 4294967295 and not -1.
    m().SNEdit1.setText("0xFFFFFFFF");
    m().ChkBoxSNDP.setChecked(true);
    EXPECT_EQ(m().SNEdit1.text(), "4294967295");
}

TEST_F(SerialNumbers, decimalToggleWithAnUnreadableTextKeepsIt) {
    m().SNEdit1.setText("abc");
    m().ChkBoxSNDP.setChecked(true);
    EXPECT_EQ(m().SNEdit1.text(), "abc");
    // One failed conversion gives one prompt; putting the old text back must not set off a second.
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "'abc' is not a valid integer value");
}

// The numbers after 0xFFFFFFFF were given already: tracking stops there, never wraps to 0.
TEST_F(SerialNumbers, hostTrackingAdvancesAndStopsAtTheLastNumber) {
    m().CheckBoxSN.setChecked(true);
    m().ChkBoxSNDP.setChecked(true);
    app->settings.snValue = 0xFFFFFFFB;
    app->settings.snIncrement = 1;
    AdvanceSerialNumber(*app);  // ChkBoxPCSN is off: nothing happens
    EXPECT_EQ(app->settings.snValue, 0xFFFFFFFBu);
    m().ChkBoxPCSN.setChecked(true);
    // Four steps of 1 lead from 0xFFFFFFFB exactly to 0xFFFFFFFF. The fifth call below would
    // overflow, so it has to leave the number alone.
    for (int chip = 0; chip < 4; ++chip) AdvanceSerialNumber(*app);
    EXPECT_EQ(m().SNEdit1.text(), "4294967295");
    AdvanceSerialNumber(*app);
    EXPECT_EQ(app->settings.snValue, 0xFFFFFFFFu);
    m().ChkBoxSNDP.setChecked(false);
    // Runs the handler once more over text that is already hexadecimal, which must not change it.
    ChkBoxSNDPClick(*app);
    EXPECT_EQ(m().SNEdit1.text(), "0xFFFFFFFF");
}

TEST_F(SerialNumbers, fixedDataNeedsAChipAndAFile) {
    m().ButtonCfgSN.click();
    EXPECT_TRUE(fakes.dialogs.shown.empty());
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "请先选择芯片并加载数据文件！");
}

TEST_F(SerialNumbers, fixedDataStringIsUpperCasedAndStored) {
    SelectPart("FG8190Sxx");
    app->state.fileLoaded = true;
    StoreFixed(0, 0, "0x08000100", "ab1");
    EXPECT_EQ(app->dialogs.TConfigSNForm.EditDataSN.text(), "AB1");
    // The flash starts at 0x08000000, so address 0x08000100 is offset 0x100 in the image.
    const auto& flash = app->images.MainFlashImage;
    EXPECT_EQ(flash[0x100], 0x41);
    EXPECT_EQ(flash[0x101], 0x42);
    EXPECT_EQ(flash[0x102], 0x31);
    EXPECT_EQ(flash[0x103], 0x00);  // no terminator
    // Row 0 is the header and each row shows 16 bytes, so offset 0x100 is in row 1 + 0x10. Column
    // 0 holds the address, which puts the first byte in column 1.
    EXPECT_EQ(app->main.HexViewer.cellText(1 + 0x10, 1), "41");
    // The checksums describe the image the chips will now receive.
    EXPECT_EQ(app->checksums.flashAcc32, 0x41u + 0x42 + 0x31);
}

TEST_F(SerialNumbers, fixedDataHexTokens) {
    SelectPart("LKS32MC088C8Qx");
    app->state.fileLoaded = true;
    // Leading and doubled spaces must not produce empty tokens, and an address without the flash
    // base is taken as an offset.
    StoreFixed(0, 1, "0x200", " 12 34  56");
    const auto& flash = app->images.MainFlashImage;
    EXPECT_EQ(flash[0x200], 0x12);
    EXPECT_EQ(flash[0x201], 0x34);
    EXPECT_EQ(flash[0x202], 0x56);
    // Only the last two characters count, so "1234" gives 0x34. A character that is no hex digit
    // counts as 0, which makes "G1" 0x01.
    EXPECT_EQ(HexTokenByte("1234"), 0x34);
    EXPECT_EQ(HexTokenByte("G1"), 0x01);
    EXPECT_EQ(HexTokenByte("0X3A"), 0x3A);
}

TEST_F(SerialNumbers, fixedDataAddressWrapsInsideTheFirstMiB) {
    SelectPart("CPT2816QN24-A1");
    app->state.fileLoaded = true;
    StoreFixed(0, 1, "0x00000010", "AA");
    EXPECT_EQ(app->images.MainFlashImage[0x10], 0xAA);
}

TEST_F(SerialNumbers, fixedDataForTheDataAreaGoesIntoTheNvmImage) {
    SelectPart("LKS32MC088C8Qx");
    app->state.fileLoaded = true;
    // A known flash byte at the same offset shows that the data went to the NVM image and not here
    // as well.
    app->images.MainFlashImage[0x3F0] = 0x00;
    StoreFixed(1, 1, "0x3F0", "AA BB");
    EXPECT_EQ(app->images.NvmImage[0x3F0], 0xAA);
    EXPECT_EQ(app->images.NvmImage[0x3F1], 0xBB);
    EXPECT_EQ(app->images.MainFlashImage[0x3F0], 0x00);
    EXPECT_TRUE(app->main.ChkBoxNVM.checked());  // the NVM view was refreshed

    // Past the data area nothing is written and the operator is told.
    app->images.NvmImage[0x3FF] = 0x11;
    // The second byte would land at 0x400. The write is refused as a whole, so the first byte is
    // not stored either and 0x11 stays.
    StoreFixed(1, 1, "0x3FF", "AA BB");
    EXPECT_EQ(app->images.NvmImage[0x3FF], 0x11);
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
}

TEST_F(SerialNumbers, fixedDataPastTheFlashIsRefused) {
    SelectPart("CPT2816QN24-A1");  // 32 KiB
    app->state.fileLoaded = true;
    // 32 KiB end at offset 0x7FFF, so 0x9000 is outside. The limit applies to the last byte: two
    // bytes at 0x7FFE end exactly on 0x7FFF and are accepted.
    StoreFixed(0, 1, "0x08009000", "11 22 33");
    EXPECT_EQ(app->images.MainFlashImage[0x9000], 0x00);  // untouched
    EXPECT_EQ(fakes.prompts.shown.back().text, "数据超出主数据地址区：0x08000000-0x08007FFF！");
    StoreFixed(0, 1, "0x08007FFE", "11 22");  // the last two bytes fit
    EXPECT_EQ(app->images.MainFlashImage[0x7FFF], 0x22);
}

TEST_F(SerialNumbers, fixedDataStringsAreStoredAsGbkOrRefused) {
    SelectPart("LKS32MC088C8Qx");
    app->state.fileLoaded = true;
    StoreFixed(0, 0, "0x100", "产品A");
    const auto& flash = app->images.MainFlashImage;
    // The two Chinese characters take two bytes each in GBK, and the letter one, so five bytes are
    // stored whatever the length of the source text.
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 0x100, flash.begin() + 0x105),
              (std::vector<std::uint8_t>{0xB2, 0xFA, 0xC6, 0xB7, 0x41}));
    // A character GBK has no code for is refused, not stored as a stand-in.
    StoreFixed(0, 0, "0x200", "A\xF0\x9F\x98\x80");
    EXPECT_EQ(flash[0x200], 0x00);  // untouched
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
    EXPECT_NE(fakes.prompts.shown.back().text.find("GBK"), std::string::npos);
}

TEST_F(SerialNumbers, fixedDataForTheDataAreaGoesWhereTheNextWriteTakesItFrom) {
    // CPT: the option write sends the option image; the view and editor show the NVM copy.
    SelectPart("CPT2816QN24-A1");
    app->state.fileLoaded = true;
    StoreFixed(1, 1, "0x08010020", "12 34");
    // One store fills both images: the first byte is checked in the option image and the second in
    // the NVM copy, at 0x20 and 0x21.
    EXPECT_EQ(app->images.OptionImage[0x20], 0x12);
    EXPECT_EQ(app->images.NvmImage[0x21], 0x34);
    StoreFixed(1, 1, "0x08010080", "56");  // past the 128 option bytes sent
    EXPECT_EQ(fakes.prompts.shown.back().text, "数据超出EEP数据地址区：0x08010000-0x0801007F！");
    EXPECT_EQ(app->images.NvmImage[0x80], 0x00);  // untouched

    // FG: no data area is written at all.
    SelectPart("FG8190Sxx");
    app->state.fileLoaded = true;
    // A marker other than the data shows that the refused write left the image alone.
    app->images.NvmImage[0] = 0x77;
    StoreFixed(1, 1, "0x08010000", "12");
    EXPECT_EQ(app->images.NvmImage[0], 0x77);
    EXPECT_EQ(fakes.prompts.shown.back().kind, "error");
    EXPECT_NE(fakes.prompts.shown.back().text.find("没有可写入的EEP数据区"), std::string::npos);
}

TEST_F(SerialNumbers, fixedDataDialogPreloadsTheAreaStart) {
    SelectPart("CPT2816QN24-A1");
    app->state.fileLoaded = true;
    std::string shownAddress, eepAddress;
    // Capturing by reference works because the click below runs the script while the strings still
    // exist.
    fakes.dialogs.scripts.push_back([&](Form& form) {
        auto& dialog = static_cast<TConfigSNForm&>(form);
        shownAddress = dialog.AddrEditSN.text();
        dialog.RadioGrpSN.setItemIndex(1);
        eepAddress = dialog.AddrEditSN.text();
        dialog.BitBtnOK.click();  // empty data: refused, the dialog stays open
        // A result of None keeps the dialog open, so the script has to cancel it explicitly to end
        // the call.
        EXPECT_EQ(dialog.modalResult(), ModalResult::None);
        dialog.BitBtnCancel.click();
    });
    m().ButtonCfgSN.click();
    EXPECT_EQ(shownAddress, "0x08000000");
    EXPECT_EQ(eepAddress, "0x08010000");
    EXPECT_EQ(fakes.prompts.shown.back().text, "请输入有效的序列号数据!");
}

}  // namespace
}  // namespace tavrel
