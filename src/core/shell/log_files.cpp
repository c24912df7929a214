#include "shell/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "images/file_io.h"
#include "shell/app.h"
#include "text/text_encoding.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFileName = "GenLogX.cfg";
constexpr std::string_view kFileNameKey = "SpcFile=";
// Added later: readers that do not know it pass over it, and files without it still read.
constexpr std::string_view kRecordFileKey = "RecordFile=";
constexpr std::string_view kStationKey = "Station=";
constexpr std::string_view kOperatorKey = "Operator=";
constexpr std::string_view kLotKey = "Lot=";
constexpr std::string_view kDatabaseKey = "Database=";
constexpr std::string_view kReadUidKey = "ReadUid=";
constexpr std::string_view kSerialPoolKey = "SerialPool=";

std::string ConfigPath(const App& app) { return app.state.exeDirectory + kConfigFileName; }

// The file is written with CR LF; a hand-edited copy may have plain LF.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

void ShowReadUidSetting(App& app, bool on) {
    app.state.readChipUidAfterAuto = on;
    app.main.ReadUidAfterAuto1.setChecked(on);
}

// Through the controls, so their handlers run as for a click: a later keyword overrides
// an earlier one, and "Customer" resets the customer mode chosen before it.
void ApplyLogConfiguration(App& app, const std::vector<std::string>& lines) {
    TLogCfgForm& form = app.dialogs.TLogCfgForm;
    if (lines.empty() || lines.front() != "[ConfigLog]") return;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[EndCfg]") break;
        if (line == "EnLog" || line == "DnLog") {
            form.CheckBoxLog.setChecked(line == "EnLog");
        } else if (line == "System" || line == "Customer") {
            form.RadioGrpCreat.setItemIndex(line == "Customer" ? 1 : 0);
        } else if (line == "CusDef0" || line == "CusDef1" || line == "CusDef2") {
            form.RadioGrpMod.setItemIndex(line.back() - '0');
        } else if (line.starts_with(kFileNameKey)) {
            form.EditLogName.setText(GbkToUtf8(line.substr(kFileNameKey.size())));
        } else if (line.starts_with(kRecordFileKey)) {
            app.state.recordFileSetting = GbkToUtf8(line.substr(kRecordFileKey.size()));
        } else if (line.starts_with(kStationKey)) {
            app.state.stationSetting = GbkToUtf8(line.substr(kStationKey.size()));
        } else if (line.starts_with(kOperatorKey)) {
            app.state.operatorSetting = GbkToUtf8(line.substr(kOperatorKey.size()));
        } else if (line.starts_with(kLotKey)) {
            app.state.lotSetting = GbkToUtf8(line.substr(kLotKey.size()));
        } else if (line.starts_with(kDatabaseKey)) {
            app.state.databaseSetting = GbkToUtf8(line.substr(kDatabaseKey.size()));
        } else if (line.starts_with(kReadUidKey)) {
            ShowReadUidSetting(app, line.substr(kReadUidKey.size()) == "1");
        } else if (line.starts_with(kSerialPoolKey)) {
            app.state.serialPoolSetting = GbkToUtf8(line.substr(kSerialPoolKey.size()));
        }
    }
}

std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

std::string LogConfigurationText(const App& app) {
    const TLogCfgForm& form = app.dialogs.TLogCfgForm;
    std::string text = "[ConfigLog]\r\n";
    text += form.CheckBoxLog.checked() ? "EnLog\r\n" : "DnLog\r\n";
    if (form.RadioGrpCreat.itemIndex() == 1) {
        text += "Customer\r\n";
        text += "CusDef" + std::to_string(form.RadioGrpMod.itemIndex()) + "\r\n";
        // A pasted line break would end the name early and turn its rest into keywords.
        text += std::string(kFileNameKey) + Utf8ToGbk(WithoutLineBreaks(form.EditLogName.text())) + "\r\n";
    } else {
        text += "System\r\n";
    }
    const std::pair<std::string_view, const std::string*> kept[] = {{kRecordFileKey, &app.state.recordFileSetting},
                                                                    {kStationKey, &app.state.stationSetting},
                                                                    {kOperatorKey, &app.state.operatorSetting},
                                                                    {kLotKey, &app.state.lotSetting},
                                                                    {kDatabaseKey, &app.state.databaseSetting},
                                                                    {kSerialPoolKey, &app.state.serialPoolSetting}};
    for (const auto& [key, value] : kept) {
        const std::string gbk = Utf8ToGbk(WithoutLineBreaks(*value));
        if (!gbk.empty()) text += std::string(key) + gbk + "\r\n";
    }
    if (app.state.readChipUidAfterAuto) text += std::string(kReadUidKey) + "1\r\n";
    text += "[EndCfg]\r\n";
    return text;
}

// Appends to an existing log, or creates it with its header line. A write that fails is
// taken back (the new file removed, the old one cut to its former length), so the log
// never ends in a partial copy of the panel. Opening does not block on a FIFO.
bool AppendToLog(const std::string& path, const std::string& panelText) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool created = fd >= 0;
    if (!created) {
        if (errno != EEXIST) return false;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
    }
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const std::string bytes = created ? "Dunmor Log File!\r\n" + panelText : panelText;
    bool written = WriteAll(fd, bytes) && (!regular || ::fsync(fd) == 0);
    if (!written && created) ::unlink(path.c_str());
    if (!written && !created && regular) {
        const int cut = ::ftruncate(fd, info.st_size);  // best effort; nobody is told
        static_cast<void>(cut);
    }
    if (::close(fd) != 0) written = false;
    return written;
}

void WriteSystemNamedExitLog(App& app) {
    const fs::path folder = fs::path(app.state.exeDirectory) / "ZUVaLogS";
    std::error_code ignored;
    fs::create_directory(folder, ignored);  // a folder that cannot be made fails the save below
    if (app.panel.lineCount() <= 6) return;
    std::string error;
    if (!ReplaceFile((folder / LogFileName(app, "ZUVa_")).string(), PanelText(app), error))
        app.prompts().info("Write Log File error!");
}

}  // namespace

void ReadLogConfiguration(App& app) {
    const std::string path = ConfigPath(app);
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return;
    std::string text;
    std::string error;
    if (!ReadWholeFile(path, text, error)) {
        // Silently falling back to the defaults would send the exit log somewhere else
        // than the operator chose.
        app.prompts().error("Cannot read \"" + path + "\": " + error);
        return;
    }
    ApplyLogConfiguration(app, SplitLines(text));
}

void WriteLogConfiguration(App& app) {
    const std::string path = ConfigPath(app);
    std::string error;
    if (!ReplaceFile(path, LogConfigurationText(app), error))
        app.prompts().error("Cannot write \"" + path + "\": " + error);
}

bool WriteExitLog(App& app) {
    const TLogCfgForm& form = app.dialogs.TLogCfgForm;
    if (form.RadioGrpCreat.itemIndex() != 1) {
        WriteSystemNamedExitLog(app);
        return true;
    }
    const std::string& path = form.EditLogName.text();
    if (path.empty()) return true;
    if (form.RadioGrpMod.itemIndex() == 2) {
        AppendToLog(path, PanelText(app));  // a failed append goes unreported
        return true;
    }
    std::string error;
    if (ReplaceFile(path, PanelText(app), error)) return true;
    app.prompts().error("Cannot write \"" + path + "\": " + error);
    return false;
}

void ReadUidAfterAuto1Click(App& app) {
    ShowReadUidSetting(app, app.main.ReadUidAfterAuto1.checked());
    app.panel.AddMessageLine(app.state.readChipUidAfterAuto
                                 ? "Chip UID: each chip an automatic sequence passes has its UID read before its "
                                   "verdict; a chip whose UID cannot be read fails."
                                 : "Chip UID: automatic sequences read no UID.");
    WriteLogConfiguration(app);
}

void ConfigLogFile1Click(App& app) {
    app.platform.dialogs.showModal(app.dialogs.TLogCfgForm);
    app.dialogs.TLogCfgForm.FormClose();
}

}  // namespace tavrel
