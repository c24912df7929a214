/*
 * Checks the dialogs for a read address, for the offset of a binary file and for the program
 * version. ReadAddress goes through the main menu with a queued script, while Offset calls the
 * show handler and the button directly. Both dialogs keep a value only if it can be read, and the
 * results land in the app object where the tests look for them.
 */
#include "shell/small_dialogs.h"

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tavrel {
namespace {

class SmallDialogs : public testing::AppFixture {
protected:
    void ReadAddress(const std::string& address, int length, bool pressOk = true) {
        fakes.dialogs.scripts.push_back([=, this](Form& form) {
            auto& dialog = static_cast<TSetAddressForm&>(form);
            // The preloaded values are saved before they are overwritten, so a test can see what
            // the dialog offered.
            shownAddress = dialog.EditAddr.text();
            shownLength = dialog.SpinEditRD.value();
            dialog.EditAddr.setText(address);
            dialog.SpinEditRD.setValue(length);
            if (pressOk) dialog.BitBtnOK.click();
        });
        app->main.ReadAddress1.click();
        // Nobody answers the read here; ending its step lets the next read start.
        if (app->channels[0].busy) EndChannelOperation(*app, 0, true);
    }

    std::optional<std::uint32_t> Offset(const std::string& typed) {
        OfsAddrFormShow(*app);
        // An empty argument leaves the preloaded text in place, which is how the default gets
        // tested.
        if (!typed.empty()) app->dialogs.TFormOfsAddr.EditOfsAddr.setText(typed);
        app->dialogs.TFormOfsAddr.BitBtn1.click();
        return app->binOffset;
    }

    std::string shownAddress;
    int shownLength = 0;
};

TEST_F(SmallDialogs, readAddressRoundsDownAndShowsTheLastValues) {
    ReadAddress("0x1234", 5000);
    EXPECT_EQ(shownAddress, "0x00000000");
    EXPECT_EQ(shownLength, 16);  // the spin edit cannot hold 0
    // The address is rounded down to a multiple of 16, so 0x1234 becomes 0x1230.
    EXPECT_EQ(app->readAddress.readAddress, 0x1230u);
    EXPECT_EQ(app->readAddress.readLength, 4096);  // 5000 is held at the maximum

    ReadAddress("0x2000", 32, false);  // closed by its close box
    EXPECT_EQ(shownAddress, "0x00001230");
    EXPECT_EQ(app->readAddress.readAddress, 0x1230u);

    ReadAddress("nope", 64);
    EXPECT_EQ(app->readAddress.readAddress, 0x1230u);
    // The length of 64 was readable, but the bad address rejects the pair as a whole.
    EXPECT_EQ(app->readAddress.readLength, 4096);
    EXPECT_EQ(fakes.prompts.shown.back().text, "'nope' is not a valid integer value");
}

TEST_F(SmallDialogs, binOffsetIsRelativeToTheImageStart) {
    SelectPart("FG8190Sxx");
    EXPECT_EQ(Offset(""), 0u);  // the default text is the image start
    EXPECT_EQ(app->dialogs.TFormOfsAddr.modalResult(), ModalResult::Ok);
    EXPECT_EQ(Offset("0x08001000"), 0x1000u);
}

TEST_F(SmallDialogs, binOffsetOutsideTheFlashOrUnreadableIsRefused) {
    SelectPart("FG8190Sxx");
    // One below the flash start: a plain unsigned subtraction would wrap to 0xFFFFFFFF, so the
    // lower bound matters as much as the upper one.
    EXPECT_EQ(Offset("0x07FFFFFF"), std::nullopt);
    EXPECT_EQ(Offset("0x08010000"), std::nullopt);  // one past the 64 KiB flash
    EXPECT_EQ(Offset("zz"), std::nullopt);
    EXPECT_EQ(app->dialogs.TFormOfsAddr.modalResult(), ModalResult::Cancel);
    EXPECT_EQ(fakes.prompts.shown.size(), 3u);
}

TEST_F(SmallDialogs, aboutShowsTheVersion) {
    app->main.About1.click();
    EXPECT_EQ(fakes.dialogs.shown, std::vector<std::string>{"TAboutForm"});
    EXPECT_EQ(app->dialogs.TAboutForm.LabelVersion.caption(), std::string("Version ") + TAVREL_VERSION);
}

}  // namespace
}  // namespace tavrel
