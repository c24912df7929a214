/*
 * Carries out the window's commands for loading and saving image files. A load command checks that
 * the image may be replaced, asks for a file, and runs the Station version of the load through
 * LoadShown, which passes the controls' choices in and shows the result. ShowLoadOutcome then
 * decides whether the operator needs a message box. The save commands ask for a path, write the
 * image and report a failure with its reason.
 */
#include "shell/object_file_commands.h"

#include "images/file_io.h"
#include "images/object_files.h"
#include "shell/app.h"
#include "shell/image_views.h"
#include "shell/settings_panel.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr char kHexPatterns[] = "*.hex;*.ihx;*.ihex";
constexpr char kSRecordPatterns[] = "*.s19;*.s28;*.s37;*.s1;*.s2;*.s3;*.srec;*.mot;*.mhx;*.sx;*.exo;*.s1[0-9]*";

// Shared by the flash and NVM load commands.
FileDialogSpec OpenDialog1() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Files (*.*)", "*.*"},
                      {"All Binary Files (*.bin)", "*.bin"},
                      {"All Intel Hex Files (*.hex,*.ihx,*.ihex)", kHexPatterns},
                      {"All Motorola S-record Files (*.s19,*.s28,*.s37,*.srec,*.mot,...)", kSRecordPatterns},
                      {"All Hex/S-record/Binary Files", std::string(kHexPatterns) + ";" + kSRecordPatterns + ";*.bin"}};
    dialog.defaultExtension = "*.BIN";
    // Filter numbers count from 1, so 5 is the last entry, which covers all the listed formats at
    // once.
    dialog.filterIndex = 5;
    return dialog;
}

FileDialogSpec SaveDialog1() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Binary Files(*.BIN)", "*.BIN"},
                      {"Intel Hex Files(*.HEX)", "*.HEX"},
                      {"Motorola S-record Files(*.mot)", "*.S19"}};
    dialog.defaultExtension = "*.bin";
    dialog.filterIndex = 1;
    return dialog;
}

// NVM data is always saved raw, so its dialog offers no other format to name it by.
FileDialogSpec SaveNvmDialog() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Binary Files(*.BIN)", "*.BIN"}};
    dialog.defaultExtension = "*.bin";
    dialog.filterIndex = 1;
    return dialog;
}

// What the window shows of a load that happened: the file's name and path for a new
// image set, the checksums, the flash view, the NVM box and the data-area view.
void ShowObjectLoad(App& app, const std::string& path, const ObjectLoad& load, const SettingsChoices& choices) {
    // A load that did not happen leaves the whole window as it was, including the choices.
    if (!load.loaded) return;
    if (load.flashChanged) {
        // Data added to an existing set keeps the name and path of the file that began it.
        if (load.newImageSet) {
            app.main.ProductEdit.setText(FileNamePart(path));
            app.main.StatusBarX.setPanelText(2, path);
        }
        ShowImageChecksums(app);
        ShowFlashView(app, app.chip.FlashStart, app.chip.FlashEnd);
    }
    // Written back even if the flash is unchanged, since an NVM load can alter the choices too.
    ShowChoices(app, choices);
    ShowDataAreaView(app, load.dataArea);
}

// A load as the window runs it: the choices its controls show go in, and come back out
// to them with the views.
template <class Load>
ObjectLoad LoadShown(App& app, const std::string& path, Load load) {
    // The choices are read before the load because it works on this copy and may change it; the
    // controls follow only when the result is shown.
    SettingsChoices choices = ChoicesShown(app.main);
    const ObjectLoad result = load(static_cast<Station&>(app), choices);
    ShowObjectLoad(app, path, result, choices);
    return result;
}

}  // namespace

// The dialog is prepared anew each time. Anything but OK gives no offset, which the caller must
// tell apart from an offset of 0.
std::optional<std::uint32_t> AskBinOffset(App& app) {
    OfsAddrFormShow(app);
    app.platform.dialogs.showModal(app.dialogs.TFormOfsAddr);
    if (app.dialogs.TFormOfsAddr.modalResult() != ModalResult::Ok) return std::nullopt;
    return app.binOffset;
}

ObjectLoad OpenObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                          CutFileChoice cutFile) {
    // Passing the Station reference selects the overload that does the load without the window.
    // Capturing by reference is fine because LoadShown runs the lambda before it returns.
    return LoadShown(app, path, [&](Station& station, SettingsChoices& choices) {
        return OpenObjectFile(station, choices, path, binOffset, cutFile);
    });
}

ObjectLoad LoadMoreObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                              CutFileChoice cutFile) {
    return LoadShown(app, path, [&](Station& station, SettingsChoices& choices) {
        return LoadMoreObjectFile(station, choices, path, binOffset, cutFile);
    });
}

ObjectLoad LoadNvmDataFile(App& app, const std::string& path, CutFileChoice cutFile) {
    return LoadShown(app, path, [&](Station& station, SettingsChoices& choices) {
        return LoadNvmDataFile(station, choices, path, cutFile);
    });
}

void ShowLoadOutcome(App& app, const ObjectLoad& load) {
    // Outcomes the operator caused stay silent, a missing chip or file is an information box, and
    // a result not listed here is shown as an error.
    switch (load.result) {
    case LoadResult::Loaded:
    case LoadResult::NoAddress:
    case LoadResult::Aborted:
    case LoadResult::Cancelled:
    case LoadResult::NoEndRecord: return;  // the operator chose it; the panel says so
    case LoadResult::NoChip:
    case LoadResult::NoFile: app.prompts().info(load.message); return;
    default: app.prompts().error(load.message); return;
    }
}

void FileOpenBtnClick(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("请先选择芯片型号！");
        return;
    }
    // Asked before the dialog opens, so nobody picks a file that cannot be loaded.
    if (!app.ImageFreeToReplace("File not opened")) return;
    const auto choice = app.prompts().openFile(OpenDialog1());
    // The offset dialog is passed as a callback, leaving it to the load to ask for an offset.
    if (choice) ShowLoadOutcome(app, OpenObjectFile(app, choice->path, [&app] { return AskBinOffset(app); }));
}

void SpdBtnLoadMoreClick(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("请先选择芯片型号！");
        return;
    }
    if (!app.ImageFreeToReplace("File not loaded")) return;
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) ShowLoadOutcome(app, LoadMoreObjectFile(app, choice->path, [&app] { return AskBinOffset(app); }));
}

void LoadNVMDataFile1Click(App& app) {
    if (!app.ImageFreeToReplace("NVM data file not loaded")) return;
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) ShowLoadOutcome(app, LoadNvmDataFile(app, choice->path));
}

void FileSaveBtnClick(App& app) {
    const auto choice = app.prompts().saveFile(SaveDialog1());
    if (!choice) return;
    std::string error;
    // The format is settled once from the path and the chosen filter, so the save and the
    // option-byte notice below judge the same format.
    const int filter = SaveFilterFor(choice->path, choice->filterIndex);
    if (!SaveFlashImage(app, choice->path, filter, error)) {
        app.prompts().error("Cannot write file \"" + choice->path + "\": " + error);
        return;
    }
    // The file has been written by now; this only tells the operator what that format left out.
    if (const std::string lost = OptionBytesNotSaved(app, filter); !lost.empty()) app.panel.AddMessageLine(lost);
}

void SaveNVMDatatoFile1Click(App& app) {
    const auto choice = app.prompts().saveFile(SaveNvmDialog());
    // Cancelling the dialog ends the command with no message.
    if (!choice) return;
    std::string error;
    if (!SaveNvmImage(app, choice->path, error))
        app.prompts().error("Cannot write file \"" + choice->path + "\": " + error);
}

}  // namespace tavrel
