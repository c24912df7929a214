#include "shell/log_files.h"

#include <algorithm>

#include "images/file_io.h"
#include "shell/app.h"
#include "shell/text_encoding.h"

namespace tavrel {

// The log configuration lands with the production run; until then start-up reads nothing
// and the exit log is not written.
void ReadLogConfiguration(App&) {}
void WriteExitLog(App&) {}

void ConfigLogFile1Click(App& app) {
    app.platform.dialogs.showModal(app.dialogs.TLogCfgForm);
    app.dialogs.TLogCfgForm.FormClose();
}

std::string LogFileName(App& app, const std::string& prefix) {
    std::string stamp = app.clock().shortDate() + "_" + app.clock().longTime();
    std::replace_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == '/' || c == ':'; }, '_');
    return prefix + stamp + ".log";
}

std::string PanelText(App& app) {
    std::string text;
    for (const std::string& line : app.panel.lines()) {
        text += Utf8ToGbk(line);
        text += "\r\n";
    }
    return text;
}

void WritePeriodicDump(App& app) {
    const std::string path = app.state.exeDirectory + LogFileName(app, "VadOZ_");
    std::string error;
    if (!ReplaceFile(path, PanelText(app), error)) app.prompts().error("Cannot write \"" + path + "\": " + error);
}

}  // namespace tavrel
