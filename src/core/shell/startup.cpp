/*
 * Runs the main window's start-up and its closing. FormShow settles the log folder, resets the
 * channels, applies defaults, lists the ports, checks for the firmware file and loads a project
 * named on the command line, then arms Timer2, whose tick searches for programmers. The exit
 * button and the window's own close both pass through ExitConfirmed, end running steps and then
 * close the ports. Flags kept in the application object stop the start-up, the search and the exit
 * question from being repeated.
 */
#include "shell/startup.h"

#include <utility>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "chips/catalogue.h"
#include "shell/project_commands.h"
#include "codec/firmware_file.h"
#include "engine/firmware_upgrade.h"
#include "engine/port_discovery.h"
#include "shell/app.h"
#include "shell/log_files.h"
#include "setup/part_setup.h"

namespace tavrel {
namespace fs = std::filesystem;

namespace {

void ResetChannels(App& app) {
    for (ProgrammerChannel& channel : app.channels) {
        channel.identified = false;
        channel.chainedStep = false;
        channel.busy = false;
        channel.blockEnd = 0;
        channel.blockIndex = 0;
    }
}

void CheckFirmwareFile(App& app, const std::string& workingDirectory) {
    const fs::path file = fs::path(workingDirectory) / kFirmwareFileName;
    std::error_code ignored;
    // With an error code passed, a lookup that fails gives false instead of throwing, so it is
    // handled like a missing file.
    if (fs::exists(file, ignored)) {
        LoadFirmwareFile(app, file.string());
        return;
    }
    app.state.firmwareFileValid = false;
    app.panel.AddMessageLine("File of \"TavrelSCX.FWR\" not Found!");
    app.prompts().info("文件\"TavrelSCX.FWR\"没有找到，请确认！");
}

// Steps still running when the operator agreed to leave end here, before their ports
// close: each chip gets its line and its record row, never silence.
void AbandonStepsForExit(App& app) {
    // Runs to kChannelCount, not app.state.channelCount, so the number of channels laid out in the
    // window does not matter here.
    for (int ch = 0; ch < kChannelCount; ++ch)
        AbandonRunningStep(app, ch, "Operation abandoned: the program is closing.");
}

void CloseOpenPorts(App& app) {
    for (ProgrammerChannel& channel : app.channels)
        if (channel.port && channel.port->isOpen()) channel.port->close();
}

}  // namespace

void FormShow(App& app, const StartupContext& context) {
    if (app.startupDone) return;
    // Set before any work, so showing the window again neither resets the channels nor loads the
    // project a second time.
    app.startupDone = true;
    MainForm& main = app.main;

    app.state.exeDirectory = ResolveExeDirectory(context.programPath);
    main.PageControlSet.setActivePage(main.TabSheet1);
    app.panel.AddEmptyLine();
    // Said once, so nobody looks for the logs beside a program they could not be written to.
    if (app.state.exeDirectory == PerUserDataFolder())
        app.panel.AddMessageLine("The program folder is not writable: GenLogX.cfg and the log files are kept in \"" +
                                 app.state.exeDirectory + "\".");
    app.state.programmersFound = 0;
    app.state.channelCount = 8;
    ResetChannels(app);
    app.BindChannelPorts();
    main.TabSheetEEP.setVisible(false);
    ReadLogConfiguration(app);
    ApplyStartupDefaults(app);

    ListProgrammerPorts(app);
    // Up to four entries give the four-channel layout, five or more the eight-channel one, so the
    // ports have to be listed first.
    app.state.channelCount = main.ComboBoxCOM.items().size() <= 4 ? 4 : 8;
    main.LayOutChannels(app.state.channelCount);

    app.panel.AddMessageLine("Hello Tavrel200SC User! ------ " + app.clock().shortDate());
    CheckFirmwareFile(app, context.workingDirectory);

    if (!context.arguments.empty()) {
        app.state.quietProjectLoad = true;
        app.state.startupProjectPath = context.arguments.front();
        // A project that cannot be opened at all leaves the first search to the operator.
        const ProjectLoad load = LoadProject(app, app.state.startupProjectPath);
        ShowProjectOutcome(app, load);
        if (!load.opened) return;
    } else {
        app.state.quietProjectLoad = false;
    }

    app.state.startupSearchPending = true;
    main.Timer2.setEnabled(true);
}

void ApplyStartupDefaults(App& app) {
    MainForm& main = app.main;
    main.ViewPageCtrl.setActivePage(main.ChipSett);
    for (Grid* grid : {&main.HexViewer, &main.EEPDataView}) {
        grid->setColumnWidth(0, 70);
        grid->setColumnWidth(17, 130);
        // Columns 1 to 16 are headed by the hex digit one below their number: column 1 shows 0,
        // column 11 shows A, column 16 shows F.
        for (int column = 1; column <= 16; ++column) {
            char header[8];
            std::snprintf(header, sizeof header, "  %X", column - 1);
            grid->setHeaderCell(column, header);
        }
    }
    ApplyStationDefaults(app);

    main.ChkBoxEnROP.setTop(90);
    main.MCUNameEdit.setText("请选择目标MCU的型号...");

    const std::string tag = FamilyOf(app.chip.Family).tag;
    main.setCaption("Tavrel200" + tag + " Programmer Wizard");
    app.applicationTitle = "Tavrel200" + tag;
}

void Timer2Timer(App& app) {
    if (!app.state.startupSearchPending) return;
    // Flag and timer are both cleared before the search, so a tick arriving while it runs starts
    // no second one.
    app.state.startupSearchPending = false;
    app.main.Timer2.setEnabled(false);
    SearchProgrammers(app);
}

// Leaving while chips are being programmed leaves them half done: the operator is asked
// first, once, whichever way the window is being closed.
bool ExitConfirmed(App& app) {
    // Reading the flag also clears it: a yes given at the exit button covers one close, and a
    // later one asks again.
    if (std::exchange(app.exitConfirmed, false)) return true;
    std::string busy;
    // Indexes count from 0 but are shown from 1: busy channels 0 and 2 read as "1, 3".
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (app.channels[ch].busy) busy += (busy.empty() ? "" : ", ") + std::to_string(ch + 1);
    if (busy.empty()) return true;
    return app.prompts().okCancel("Channel " + busy +
                                  " still working: exiting now leaves the chip unfinished. Exit anyway?") ==
           PromptAnswer::Ok;
}

void SpdBtnExitClick(App& app) {
    if (!ExitConfirmed(app)) return;
    app.exitConfirmed = true;  // the close that follows asks no more
    AbandonStepsForExit(app);
    CloseOpenPorts(app);
    app.main.requestClose();
}

bool FormClose(App& app) {
    if (!ExitConfirmed(app)) return false;
    AbandonStepsForExit(app);
    // Ports the exit button has already closed are skipped, so the same sequence serves either way
    // of leaving.
    CloseOpenPorts(app);
    return WriteExitLog(app);
}

}  // namespace tavrel
