/*
 * Fills the two address dialogs and the About box and acts on their buttons. The address dialogs
 * are loaded from application state when shown; their OK handlers parse the typed text, store the
 * result back in that state and close the form. A text that is not a number ends in an error
 * prompt.
 */
#include "shell/small_dialogs.h"

#include "shell/object_file_commands.h"
#include "shell/app.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {

TSetAddressForm::TSetAddressForm() : Form("TSetAddressForm", "Specify Read Address") {}

TFormOfsAddr::TFormOfsAddr() : Form("TFormOfsAddr", "设置BIN文件偏移地址") {}

TAboutForm::TAboutForm() : Form("TAboutForm", "About") {
    LabelVersion.setCaption(std::string("Version ") + TAVREL_VERSION);
    BitBtnOK.onClick = [this] { closeModal(ModalResult::Ok); };
}

void SetAddressFormShow(App& app, TSetAddressForm& form) {
    form.EditAddr.setText(Printf("0x%08X", app.readAddress.readAddress));
    form.SpinEditRD.setValue(app.readAddress.readLength);  // held within 16..4096
}

void SetAddressBitBtnOKClick(App& app, TSetAddressForm& form) {
    try {
        const auto address = static_cast<std::uint32_t>(StrToInt(form.EditAddr.text()));
        // Clearing the low four bits rounds the address down to a 16-byte boundary: 0x08000017 is
        // stored as 0x08000010.
        app.readAddress.readAddress = address & ~0xFu;
        app.readAddress.readLength = static_cast<std::uint16_t>(form.SpinEditRD.value());
    } catch (const ConvertError& error) {
        app.prompts().error(error.what());
    }
    form.closeModal(ModalResult::Ok);
}

bool RunReadAddressDialog(App& app) {
    TSetAddressForm form;
    // The handler may hold the form by reference because both live only for this call; address and
    // length outlast them in app.readAddress.
    form.BitBtnOK.onClick = [&app, &form] { SetAddressBitBtnOKClick(app, form); };
    SetAddressFormShow(app, form);
    app.platform.dialogs.showModal(form);
    return form.modalResult() == ModalResult::Ok;
}

void OfsAddrFormShow(App& app) {
    // Cleared first, so a dialog closed without OK leaves no offset from an earlier use.
    app.binOffset.reset();
    app.dialogs.TFormOfsAddr.EditOfsAddr.setText(Printf("0x%08X", app.chip.FlashStart));
}

// The typed address is absolute; the load places the file at its offset from the image
// start, and only inside the chip's main flash.
void OfsAddrBitBtn1Click(App& app) {
    TFormOfsAddr& form = app.dialogs.TFormOfsAddr;
    try {
        app.binOffset = BinOffsetForAddress(app, static_cast<std::uint32_t>(StrToInt(form.EditOfsAddr.text())));
    } catch (const ConvertError& error) {
        app.prompts().error(error.what());
    }
    form.closeModal(app.binOffset ? ModalResult::Ok : ModalResult::Cancel);
}

void About1Click(App& app) { app.platform.dialogs.showModal(app.dialogs.TAboutForm); }

}  // namespace tavrel
