#pragma once
// The application-wide records, owned for the whole run: the shell's state, the selected
// chip, the eight channels, the message panel and the window state. The subsystems are
// free functions over this one object, as the main window's modules share its state.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "shell/option_editor.h"
#include "shell/serial_number_dialog.h"
#include "chips/target_chip.h"
#include "images/memory_images.h"
#include "codec/firmware_file.h"
#include "engine/station.h"
#include "engine/station_serial_numbers.h"
#include "shell/image_views.h"
#include "shell/log_config_form.h"
#include "shell/main_form.h"
#include "shell/small_dialogs.h"

namespace tavrel {

// The dialogs that live as long as the program, in the order the program creates them.
struct DialogForms {
    explicit DialogForms(App& app) : TConfigSNForm(app), TLogCfgForm(app), TCfgCPTxOptForm(app) {}
    tavrel::TFormOfsAddr TFormOfsAddr;
    tavrel::TConfigSNForm TConfigSNForm;
    tavrel::TLogCfgForm TLogCfgForm;
    tavrel::TCfgCPTxOptForm TCfgCPTxOptForm;
    tavrel::TAboutForm TAboutForm;
};

class App : public Station {
public:
    explicit App(Platform& platform);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // The images make this several MiB: taking the pages in one go at start costs a
    // fraction of faulting them in one by one.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size);

    std::optional<std::uint32_t> binOffset;  // set by the BIN offset dialog's OK
    MainForm main;
    DialogForms dialogs;
    std::string applicationTitle = "Tavrel200XXX";  // the task-bar text
    bool startupDone = false;
    bool exitConfirmed = false;  // the operator agreed to leave busy channels; the close follows

    // The observer for production records: a chip's work ended, by a host step or by a
    // programmer's own report. It hears of it after the window has drawn it and before the
    // follower.
    std::function<void(const ChipOutcome& outcome)> onChipEnded;
    // An operator command is about to run (Operation::None for one that starts no chip
    // operation); false keeps it from running (the observer has told the operator why).
    std::function<bool(Operation operation)> onCommandStarting;
    // A chip is about to take `number`, `next` being the one after it (past 0xFFFFFFFF when
    // none is left): whoever keeps the line's numbers keeps `next` now, or says why not (the
    // number is then not given).
    std::function<std::string(std::uint32_t number, std::uint64_t next)> onSerialNumberSpending;

    // Runs an operator command: an integer text that does not parse shows the standard
    // error box and ends the command.
    void RunCommand(const std::function<void()>& command);
    std::function<void()> Command(void (*handler)(App&));
    // The window's command of a chip operation (StartFromWindow), named to the observer.
    std::function<void()> OperationCommand(Operation operation);
    // Whether the image the channels program and verify from may be replaced now; if a
    // channel still works with it, a panel line says "<refused>: channel N is still …".
    bool ImageFreeToReplace(const std::string& refused);

    // Hears the engine's reports after the window has drawn them (the command line's
    // printer); none by default.
    void followReports(EngineReports* follower) { formReports_.follower = follower; }
    StationSerialNumbers& hostSerialNumbers() { return hostSerialNumbers_; }

private:
    void ConnectHandlers();

    // Draws the engine's reports on the main form and carries out the shell's part.
    class FormReports final : public EngineReports {
    public:
        explicit FormReports(App& app) : app_(app) {}
        void barChanged(int channel, const ChannelBar& bar) override;
        void portListChanged(const std::vector<std::string>& ports, const std::string& shown) override;
        void searchStarted() override;
        void programmerFound(int channel, const std::string& identity) override;
        void programmerRefused(int channel) override;
        void programmerLost(int channel) override;
        void chipEnded(const ChipOutcome& outcome) override;
        void serialNumberUsed() override;
        void mainFlashTakenOver(int channel) override;
        void mainFlashReadShown(int channel) override;
        void nvmImageRead() override;
        void totalsDumpDue() override;
        EngineReports* follower = nullptr;

    private:
        App& app_;
        ReadBackOrigin readBack_;
    };
    FormReports formReports_{*this};
    StationSerialNumbers hostSerialNumbers_{settings};

};

}  // namespace tavrel
