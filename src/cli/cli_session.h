#pragma once
// One file command of the command line: a station set up without forms on the headless
// platform, the choices its settings are gathered from, and the message panel's lines
// going to standard output.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/station.h"
#include "headless_platform.h"
#include "setup/object_loading.h"
#include "setup/settings_choices.h"

namespace tavrel::cli {

class CliSession : private MessagePanelListener {
public:
    // Panel lines are printed to panel as they are written; none when it is null.
    explicit CliSession(std::FILE* panel);
    ~CliSession() override;

    Station& station() { return *station_; }
    SettingsChoices& choices() { return choices_; }
    StderrPrompts& prompts() { return headless_.prompts; }
    // Chooses the part by its catalogue name; false (with a message) when unknown.
    bool ChoosePartByName(const std::string& name);
    // The offset of an absolute address given on the command line (default: flash start).
    std::optional<std::uint32_t> BinOffset(const std::optional<std::uint32_t>& address);

private:
    void lineAppended(std::string_view line) override;
    void cleared() override {}

    std::FILE* panel_;
    HeadlessPlatform headless_;
    std::unique_ptr<Station> station_;
    SettingsChoices choices_;
};

// The output format of a file name by the names the loads read: Intel HEX (2), S-record
// (3), binary (1) — the filter numbers of the save dialog; 0 when the name tells none.
int OutputFilterFor(const std::string& path);
std::string UnknownOutputText(const std::string& path);

// Says on standard error why a load did not happen, unless a question answered there
// (or the BIN address check) has said it already.
void ReportLoadFailure(const ObjectLoad& load);
// How the command line takes a record file without its end record.
inline CutFileChoice CutFileAnswer(bool allowNoEnd) { return allowNoEnd ? CutFileChoice::Load : CutFileChoice::Refuse; }

}  // namespace tavrel::cli
