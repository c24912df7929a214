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
#include "engine/programmer_channel.h"
#include "engine/receive_path.h"
#include "platform.h"
#include "engine/app_state.h"
#include "shell/log_config_form.h"
#include "shell/main_form.h"
#include "engine/message_panel.h"
#include "chips/programming_settings.h"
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

// Pieces counted from the programmers' own reports, for the whole run.
struct Totals {
    std::uint32_t okTotal = 0;
    std::uint32_t ngTotal = 0;
    std::uint32_t totalsLines = 0;  // since the last periodic dump
    // Verdicts of the automatic sequences the host ran itself, and those it gave up
    // before the chip had one.
    std::uint32_t hostPassed = 0;
    std::uint32_t hostFailed = 0;
    std::uint32_t hostAbandoned = 0;
};

class App {
public:
    explicit App(Platform& platform);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // The images make this several MiB: taking the pages in one go at start costs a
    // fraction of faulting them in one by one.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size);

    Platform& platform;
    AppState state;
    TargetChip chip;
    ProgrammingSettings settings;
    MemoryImages images;
    LoadedFile loadedFile;
    ChipChecksums checksums;
    ReadAddressSettings readAddress;
    std::optional<std::uint32_t> binOffset;  // set by the BIN offset dialog's OK
    // Restored from a project file and passed on to the programmers; 0 otherwise.
    std::array<std::uint16_t, 3> projectWords{};
    bool projectReservedFlag = false;
    std::array<std::uint8_t, 1024> configBuffer{};  // the stand-alone block of the last project
    Totals totals;
    FirmwareImage firmware;
    ReplyHandlerTable replyHandlers{};
    std::array<ProgrammerChannel, kChannelCount> channels;
    MessagePanel panel;
    MainForm main;
    DialogForms dialogs;
    std::string applicationTitle = "Tavrel200XXX";  // the task-bar text
    bool startupDone = false;
    bool exitConfirmed = false;  // the operator agreed to leave busy channels; the close follows

    // Observers for production records: a step ended on a channel (its outcome is in the
    // channel's last* fields), and a programmer reported a finished chip by itself.
    std::function<void(int channel)> onStepEnded;
    std::function<void(int channel, std::uint8_t status, const std::string& text)> onChipCompleted;
    // An operator command is about to run; false keeps it from running (the observer has
    // told the operator why). The production record names the operation by its handler.
    std::function<bool(void (*handler)(App&))> onCommandStarting;

    Prompts& prompts() { return platform.prompts; }
    const Clock& clock() const { return platform.clock; }

    // Runs an operator command: an integer text that does not parse shows the standard
    // error box and ends the command.
    void RunCommand(const std::function<void()>& command);
    std::function<void()> Command(void (*handler)(App&));
    // Whether the image the channels program and verify from may be replaced now; if a
    // channel still works with it, a panel line says "<refused>: channel N is still …".
    bool ImageFreeToReplace(const std::string& refused);

private:
    void ConnectHandlers();

    // Forwards one port's events to its channel.
    class ChannelPortEvents final : public SerialPortListener {
    public:
        void bind(App& app, int channel) {
            app_ = &app;
            channel_ = channel;
        }
        void onPortData(const std::uint8_t* bytes, std::size_t count) override;
        void onPortError(int errorMask) override;
        void onPortHangup() override;

    private:
        App* app_ = nullptr;
        int channel_ = 0;
    };
    std::array<ChannelPortEvents, kChannelCount> portEvents_;

public:
    // Binds channel i to port component i and its events.
    void BindChannelPorts();
};

}  // namespace tavrel
