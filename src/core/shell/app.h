#pragma once
// The application-wide records, owned for the whole run: the shell's state, the selected
// chip, the eight channels, the message panel and the window state. The subsystems are
// free functions over this one object, as the main window's modules share its state.

#include <array>
#include <string>

#include "chips/target_chip.h"
#include "link/programmer_channel.h"
#include "platform.h"
#include "shell/app_state.h"
#include "shell/main_form.h"
#include "shell/message_panel.h"
#include "shell/programming_settings.h"

namespace tavrel {

class App {
public:
    explicit App(Platform& platform);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Platform& platform;
    AppState state;
    TargetChip chip;
    ProgrammingSettings settings;
    std::array<ProgrammerChannel, kChannelCount> channels;
    MessagePanel panel;
    MainForm main;
    DialogForms dialogs;
    std::string applicationTitle = "Tavrel200XXX";  // the task-bar text
    bool startupDone = false;

    Prompts& prompts() { return platform.prompts; }
    const Clock& clock() const { return platform.clock; }

private:
    void ConnectHandlers();
};

}  // namespace tavrel
