/*
 * Chooses the folder for log files, builds their time-stamped names and writes the panel's text
 * out in one piece. WritePeriodicDump joins the three: folder, then name, then converted text,
 * with a failure reported through the station's prompts.
 */
#include "records/panel_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "engine/station.h"
#include "images/file_io.h"
#include "text/text_encoding.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

std::string WithTrailingSeparator(const fs::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// A variable that is set but empty counts as unset. Without a usable HOME the path falls back to
// one below /tmp, so the result is never empty.
fs::path PerUserDataPath() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "tavrel200";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/tavrel200";
}

}  // namespace

std::string PerUserDataFolder() { return WithTrailingSeparator(PerUserDataPath()); }

std::string ResolveExeDirectory(const std::string& programPath) {
    std::error_code error;
    // The path is made absolute and its links resolved first, so the folder is that of the real
    // program file. If resolving fails the path is empty, and the per-user folder is taken.
    fs::path folder = fs::weakly_canonical(fs::absolute(programPath, error), error).parent_path();
    if (!folder.empty() && ::access(folder.c_str(), W_OK) == 0) return WithTrailingSeparator(folder);
    folder = PerUserDataPath();
    fs::create_directories(folder, error);
    return WithTrailingSeparator(folder);
}

std::string LogFileName(const Station& station, const std::string& prefix) {
    std::string stamp = station.clock().shortDate() + "_" + station.clock().longTime();
    // A '/' left in the date would be read as a folder separator when the name is joined to a
    // path.
    std::replace_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == '/' || c == ':'; }, '_');
    return prefix + stamp + ".log";
}

// One conversion of the whole text: a converter per line would cost more than the lines.
std::string PanelText(const Station& station) {
    std::string text;
    std::size_t size = 0;
    // The 2 is for the CR LF added to each line, so the text is built without reallocating.
    for (const std::string_view line : station.panel.lines()) size += line.size() + 2;
    text.reserve(size);
    for (const std::string_view line : station.panel.lines()) {
        text += line;
        text += "\r\n";
    }
    return Utf8ToGbk(text);
}

void WritePeriodicDump(Station& station) {
    const std::string path = station.state.exeDirectory + LogFileName(station, "VadOZ_");
    std::string error;
    if (!ReplaceFile(path, PanelText(station), error)) station.prompts().error("Cannot write \"" + path + "\": " + error);
}

}  // namespace tavrel
