/*
 * Builds one station on the headless platform for a file command and words the messages such a
 * command prints. The station takes headless_.platform when it is made, so headless_ has to stay
 * declared before station_. Panel lines come back through lineAppended and go out unchanged, one
 * per line.
 */
#include "cli_session.h"

#include "exit_codes.h"
#include "images/file_io.h"
#include "images/object_files.h"
#include "setup/part_setup.h"

namespace tavrel::cli {

CliSession::CliSession(std::FILE* panel)
    : panel_(panel), station_(std::make_unique<Station>(headless_.platform)) {
    ApplyStationDefaults(*station_);
    // The listener is attached after the defaults, so a line written while they are applied is not
    // printed. With a null panel the session does not listen, which is why lineAppended writes
    // without a check.
    if (panel_) station_->panel.setListener(this);
}

// Detached before the members go, so station_ cannot call back into a session that is half
// destroyed.
CliSession::~CliSession() { station_->panel.setListener(nullptr); }

void CliSession::lineAppended(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), panel_);
    std::fputc('\n', panel_);
}

bool CliSession::ChoosePartByName(const std::string& name) {
    if (ChoosePartNamed(*station_, choices_, name)) return true;
    std::fprintf(stderr, "tavrel200-cli: no part named \"%s\" in the catalogue (see: tavrel200-cli parts)\n",
                 name.c_str());
    return false;
}

std::optional<std::uint32_t> CliSession::BinOffset(const std::optional<std::uint32_t>& address) {
    return BinOffsetForAddress(*station_, address.value_or(station_->chip.FlashStart));
}

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "tavrel200-cli: %s\nRun with --help for more information.\n", problem.c_str());
    return kExitUsage;
}

int OutputFilterFor(const std::string& path) { return SaveFilterFor(path, 0); }

std::string UnknownOutputText(const std::string& path) {
    return "cannot tell the format to write from the name \"" + path + "\" (" + kObjectFormatsRead + ")";
}

void ReportLoadFailure(const ObjectLoad& load) {
    switch (load.result) {
    case LoadResult::Loaded:
    case LoadResult::NoAddress:  // the address check printed its reason
    case LoadResult::Cancelled:  // the outside-data question printed it
        return;
    case LoadResult::NoEndRecord:
        std::fprintf(stderr, "tavrel200-cli: %s --allow-no-end loads it.\n", load.message.c_str());
        return;
    default: std::fprintf(stderr, "tavrel200-cli: %s\n", load.message.c_str());
    }
}

}  // namespace tavrel::cli
