/*
 * Joins loading and saving of project files to the main window. Both directions read the controls
 * into a set of choices, pass it with the path to the station's function, and show the choices as
 * that call left them. A load that fails returns before any control is touched, while a good one
 * renews the part name, file name, checksums and views.
 */
#include "shell/project_commands.h"

#include <utility>

#include "shell/app.h"
#include "shell/chip_selection.h"
#include "shell/image_views.h"
#include "shell/settings_panel.h"

namespace tavrel {

std::uint8_t ComposeProjectFlags(App& app) { return ComposeProjectFlags(app, ChoicesShown(app.main)); }

ProjectLoad LoadProject(App& app, const std::string& path) {
    SettingsChoices choices = ChoicesShown(app.main);
    const ProjectLoad load = LoadProject(static_cast<Station&>(app), choices, path);
    if (load.result != kProjectOk) return load;
    // The part's name shown, which runs no chip change again: the load did it.
    MainForm& main = app.main;
    auto chipChanged = std::move(main.MCUNameEdit.onChange);
    main.MCUNameEdit.setText(app.chip.PartName);
    main.MCUNameEdit.onChange = std::move(chipChanged);
    // The calls from here on read the chip and the loaded file from app, so they have to follow
    // the load that fills them.
    ClearFlashView(app);
    ShowFamilyControls(app);
    main.ProductEdit.setText(app.loadedFile.fileName);
    main.StatusBarX.setPanelText(2, app.loadedFile.fileName);
    ShowImageChecksums(app);
    ShowFlashView(app, app.chip.FlashStart, app.chip.FlashEnd);
    ShowChoices(app, choices);
    ShowDataAreaView(app, load.dataArea);
    return load;
}

void ShowProjectOutcome(App& app, const ProjectLoad& load) {
    if (!load.opened) app.prompts().error(load.message);
    else if (!app.state.quietProjectLoad) app.prompts().info(load.message);
}

namespace {

bool WriteChosenProject(App& app, const std::string& path) {
    SettingsChoices choices = ChoicesShown(app.main);
    bool written = false;
    try {
        written = SaveProject(static_cast<Station&>(app), choices, path);
    } catch (const SerialTextError& error) {
        GatherProgrammingSettings(app);  // focuses the field and throws again
        // Reached only when gathering the settings a second time does not throw; the first error
        // then goes on to the caller.
        throw;
    }
    // Runs whether or not the file was written; only an exception skips it.
    ShowChoices(app, choices);
    return written;
}

}  // namespace

bool SaveProject(App& app, const std::string& path) { return WriteChosenProject(app, path); }

void SavetoProjectFile1Click(App& app) {
    // The menu command asks for a path only when there is something to save.
    if (!ProjectCanBeSaved(app)) return;
    FileDialogSpec dialog;
    dialog.title = "Save to Tavrel200xx Project File";
    dialog.filters = {{"Tavrelxx Project File(*.qdx)", "*.qdx"}};
    dialog.defaultExtension = "*.QDX";
    // A cancelled dialog gives no choice, and nothing is written.
    if (const auto choice = app.prompts().saveFile(dialog)) WriteChosenProject(app, choice->path);
}

void SpdBtnLdPrjClick(App& app) {
    // Asked before the dialog opens, so a refusal does not come after the operator has picked a
    // file.
    if (!app.ImageFreeToReplace("Project not loaded")) return;
    FileDialogSpec dialog;
    dialog.title = "Open Tavrel200xx Project File";
    dialog.filters = {{"Tavrelxx Project Files(*.qdx)", "*.qdx"}};
    dialog.defaultExtension = "*.QDX";
    const auto choice = app.prompts().openFile(dialog);
    if (choice) ShowProjectOutcome(app, LoadProject(app, choice->path));
}

}  // namespace tavrel
