#pragma once
// One run of the command line: the core application on the headless platform, with the
// message panel's lines going to standard output.

#include <cstdio>
#include <memory>
#include <string>

#include "headless_platform.h"
#include "shell/app.h"

namespace tavrel::cli {

// Exit codes of the file tools.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDataError = 1;
inline constexpr int kExitUsage = 2;

class CliSession : private MessagePanelListener {
public:
    // echoPanel: panel lines are printed to out as they are written.
    CliSession(std::FILE* out, bool echoPanel);
    ~CliSession() override;

    App& app() { return *app_; }
    StderrPrompts& prompts() { return headless_.prompts; }
    // Chooses the part by its catalogue name; false (with a message) when unknown.
    bool ChoosePartByName(const std::string& name);
    // The offset of an absolute address given on the command line (default: flash start).
    std::optional<std::uint32_t> BinOffset(const std::optional<std::uint32_t>& address);

private:
    void lineAppended(std::string_view line) override;
    void cleared() override {}

    std::FILE* out_;
    HeadlessPlatform headless_;
    std::unique_ptr<App> app_;
};

// The output format of a file name: .hex Intel HEX (2), .s19/.mot/.srec S-record (3),
// anything else raw binary (1) — the filter numbers of the save dialog.
int OutputFilterFor(const std::string& path);

}  // namespace tavrel::cli
