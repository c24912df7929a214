/*
 * Wires the application object together: it maps the object's memory, connects window controls to
 * command handlers and turns the engine's reports into changes on the main form. A click wrapped
 * by Command or OperationCommand enters RunCommand, asks onCommandStarting for leave, and then
 * runs a handler or StartFromWindow. Reports come back the other way through FormReports, which
 * draws first and then passes the progress, search and outcome reports to an optional follower.
 * Both directions work on the one App, whose address the callbacks hold, so it has to stay in
 * place while they can run.
 */
#include "shell/app.h"

#include <sys/mman.h>

#include <new>

#include "shell/chip_selection.h"
#include "shell/image_views.h"
#include "shell/object_file_commands.h"
#include "shell/serial_number_dialog.h"
#include "engine/firmware_upgrade.h"
#include "engine/port_discovery.h"
#include "shell/project_commands.h"
#include "engine/operations.h"
#include "shell/commands.h"
#include "text/integer_text.h"
#include "engine/supervision.h"

#include <tuple>
#include "shell/log_files.h"
#include "shell/settings_panel.h"
#include "shell/startup.h"

namespace tavrel {

void* App::operator new(std::size_t size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    // mmap signals failure with MAP_FAILED, not null, so a null test would let a bad address
    // through to the constructor.
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return memory;
}

// munmap needs the length of the mapping, hence the sized form of delete; it must be the size
// operator new was given.
void App::operator delete(void* memory, std::size_t size) { ::munmap(memory, size); }

// The dialogs receive this App while it is still being built: main exists by then, but
// formReports_ and hostSerialNumbers_ are declared later and do not. They are ready once the body
// runs, which is why the engine is pointed at them here.
App::App(Platform& p) : Station(p), dialogs(*this) {
    reportTo(formReports_);
    // The line's keeper hears of each number first; the window's edit shows where it is.
    hostSerialNumbers_.keep = [this](std::uint32_t number, std::uint64_t next) {
        // The observer is looked up at each number, so it may be installed after construction.
        // Without one the empty string gives no reason to refuse, and the number can be used.
        return onSerialNumberSpending ? onSerialNumberSpending(number, next) : std::string();
    };
    hostSerialNumbers_.moved = [this](std::uint32_t next) { main.SNEdit1.setText(SerialText(*this, next)); };
    serialNumbers = &hostSerialNumbers_;
    ConnectHandlers();
}


void App::FormReports::barChanged(int channel, const ChannelBar& bar) {
    app_.main.Gauges[channel].show(bar);
    if (follower) follower->barChanged(channel, bar);
}

void App::FormReports::portListChanged(const std::vector<std::string>& ports, const std::string& shown) {
    // Empty items and text: the search cleared the list. No text: the text stays.
    ComboBox& list = app_.main.ComboBoxCOM;
    // Ports empty but shown set, say "COM3", still goes through setItems: the list becomes empty
    // and the text is then set to COM3.
    if (ports.empty() && shown.empty()) list.clear();
    else list.setItems(ports);
    if (!shown.empty()) list.setText(shown);
    if (follower) follower->portListChanged(ports, shown);
}

void App::FormReports::searchStarted() {
    // The panel names a programmer this search finds, not one an earlier search found.
    app_.main.InfoPanel.setCaption("Device = ??????");
    if (follower) follower->searchStarted();
}

void App::FormReports::programmerFound(int channel, const std::string& identity) {
    app_.main.InfoPanel.setCaption(identity);
    if (follower) follower->programmerFound(channel, identity);
}

void App::FormReports::programmerRefused(int channel) {
    app_.main.InfoPanel.setCaption("未找到设备！");
    if (follower) follower->programmerRefused(channel);
}

// Nothing on the form changes for a lost programmer; only the follower hears of it.
void App::FormReports::programmerLost(int channel) {
    if (follower) follower->programmerLost(channel);
}

void App::FormReports::chipEnded(const ChipOutcome& outcome) {
    if (app_.onChipEnded) app_.onChipEnded(outcome);
    if (follower) follower->chipEnded(outcome);
}

// This report and the four below it carry out the shell's own work and are not passed to the
// follower.
void App::FormReports::serialNumberUsed() { AdvanceSerialNumber(app_); }

// The origin named here is kept for mainFlashReadShown, so the takeover has to be reported first.
// There is one slot for all channels: a later takeover replaces the earlier origin.
void App::FormReports::mainFlashTakenOver(int channel) { readBack_ = NameReadBackImage(app_, channel); }

void App::FormReports::mainFlashReadShown(int /*channel*/) {
    RefreshFlashChecksums(app_, app_.chip.FlashStart, app_.chip.FlashEnd);
    ReportReadBackImage(app_, readBack_);
    ShowFlashView(app_, app_.chip.FlashStart, app_.chip.FlashEnd);
}

void App::FormReports::nvmImageRead() { ShowNvmView(app_); }

void App::FormReports::totalsDumpDue() { WritePeriodicDump(app_); }

// The observer is asked inside RunCommand, at the time of the click and not when the handler is
// wired. A ConvertError from the observer therefore ends in the error box just as one from the
// handler does.
std::function<void()> App::Command(void (*handler)(App&)) {
    return [this, handler] {
        RunCommand([this, handler] {
            if (!onCommandStarting || onCommandStarting(Operation::None)) handler(*this);
        });
    };
}

// Differs from Command in telling the observer which operation is meant: an erase click asks about
// Operation::Erase and, if allowed, starts that same value.
std::function<void()> App::OperationCommand(Operation operation) {
    return [this, operation] {
        RunCommand([this, operation] {
            if (!onCommandStarting || onCommandStarting(operation)) StartFromWindow(*this, operation);
        });
    };
}

// Callers ask before they touch the image, as nothing is held or locked here. The scan stops at
// the first busy channel, so several busy ones still give one line; index 2 is reported as channel
// 3.
bool App::ImageFreeToReplace(const std::string& refused) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (!channels[ch].busy) continue;
        // A chip verified across the change would pass under a file whose bytes it does
        // not hold.
        panel.AddMessageLine(refused + ": channel " + std::to_string(ch + 1) +
                             " is still working with the image. Try again when it has ended.");
        return false;
    }
    return true;
}

// Catches by the base class, so a SerialTextError arrives here with its field named in the
// message. What the command changed before the throw stays changed, and other exceptions pass
// through.
void App::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const ConvertError& error) {
        // A typed number that is not one ends the command; nothing after it runs.
        prompts().error(error.what());
    }
}

void App::ConnectHandlers() {
    main.SpdBtnExit.onClick = Command(SpdBtnExitClick);
    main.Exit1.onClick = Command(SpdBtnExitClick);
    // Being wrapped in Command, each tick also asks the observer with Operation::None and is
    // skipped when it refuses.
    main.Timer2.onTimer = Command(Timer2Timer);
    main.ClearInformation1.onClick = [this] { panel.Clear(); };
    main.About1.onClick = Command(About1Click);
    main.ReadAddress1.onClick = OperationCommand(Operation::ReadAddress);

    main.DevButton.onClick = Command(DevButtonClick);
    main.SelectChip1.onClick = Command(DevButtonClick);
    // The stand-alone record carries the two edits' texts: the engine keeps them as typed.
    recordChipName = main.MCUNameEdit.text();
    // Initial copies, since the change handlers below only run on later edits.
    recordProductName = main.ProductEdit.text();
    // The name is stored outside the wrapped command, so the record follows the edit even when the
    // observer refuses the chip choice or the choice ends in an error.
    main.MCUNameEdit.onChange = [this, chooseChip = Command(MCUNameEditChange)] {
        recordChipName = main.MCUNameEdit.text();
        chooseChip();
    };
    main.ProductEdit.onChange = [this] { recordProductName = main.ProductEdit.text(); };
    main.ButtonOpt.onClick = Command(ButtonOptClick);

    main.ChkBoxAuto.onClick = Command(ChkBoxAutoClick);
    main.CheckBoxCtrl.onClick = Command(CheckBoxCtrlClick);
    main.CheckBoxSN.onClick = Command(CheckBoxSNClick);
    main.ChkBoxSNDP.onClick = Command(ChkBoxSNDPClick);
    main.ButtonCfgSN.onClick = Command(ButtonCfgSNClick);

    main.SpdBtnOpen.onClick = Command(FileOpenBtnClick);
    main.Execute1.onClick = Command(FileOpenBtnClick);
    main.SpdBtnLoadMore.onClick = Command(SpdBtnLoadMoreClick);
    // The handler is given only the App, so it cannot tell which of these menu items or
    // ButtonLdCFG was clicked.
    for (MenuItem* item : {&main.LoadNVMDataFile1, &main.LoadFileOTP}) item->onClick = Command(LoadNVMDataFile1Click);
    main.ButtonLdCFG.onClick = Command(LoadNVMDataFile1Click);
    main.SaveFile1.onClick = Command(FileSaveBtnClick);
    for (MenuItem* item : {&main.SaveNVMDatatoFile1, &main.SaveBuffer1}) item->onClick = Command(SaveNVMDatatoFile1Click);
    main.SavetoProjectFile1.onClick = Command(SavetoProjectFile1Click);
    main.LoadFromProjectFile1.onClick = Command(SpdBtnLdPrjClick);
    main.SpdBtnLdPrj.onClick = Command(SpdBtnLdPrjClick);

    dialogs.TFormOfsAddr.BitBtn1.onClick = Command(OfsAddrBitBtn1Click);

    main.BitBtnFindDev.onClick = Command(BitBtnFindDevClick);
    main.ConfigLogFile1.onClick = Command(ConfigLogFile1Click);
    main.ReadUidAfterAuto1.onClick = Command(ReadUidAfterAuto1Click);
    main.DoFirmwareUpgrade1.onClick = OperationCommand(Operation::Upgrade);

    // Supervision is connected directly: the observer cannot hold it back, and no error box stands
    // around it.
    main.Timer1.onTimer = [this] { SuperviseChannels(*this); };
    // Each row ties a button and its menu item to one operation, so the two cannot drift apart.
    // The pointers refer to members of main, and the operation is copied into each callback, so
    // nothing depends on this temporary list afterwards.
    for (auto [button, item, operation] : {std::tuple{&main.SpdBtnDownLoad, &main.Download1, Operation::Download},
                                           std::tuple{&main.AutoSpdBtn, &main.AutoProgram1, Operation::Auto},
                                           std::tuple{&main.SpdBtnBlankChk, &main.BlankCheck1, Operation::BlankCheck},
                                           std::tuple{&main.SpdBtnErase, &main.EraseChip1, Operation::Erase},
                                           std::tuple{&main.SpdBtnProg, &main.Programming1, Operation::Program},
                                           std::tuple{&main.SpdBtnVerify, &main.Verification1, Operation::Verify},
                                           std::tuple{&main.SpdBtnWrtOPB, &main.WriteOptionByte1, Operation::OptionWrite}}) {
        button->onClick = OperationCommand(operation);
        item->onClick = OperationCommand(operation);
    }
    main.ReadChipMemory1.onClick = OperationCommand(Operation::ReadFlash);
    main.ReadOptionByte1.onClick = OperationCommand(Operation::ReadNvm);
    main.ReadMG32xxChipID1.onClick = OperationCommand(Operation::ReadId);
    main.StartOfflineProgrm1.onClick = OperationCommand(Operation::Offline);
}

}  // namespace tavrel
