/*
 * Looks up one chip by its key and prints its rows as JSON or as tab-separated text. The key is
 * parsed before the database is opened, so a malformed one is reported without touching it. Each
 * failure returns ahead of the first print to the output, which therefore gets no header without
 * rows.
 */
#include "trace_command.h"

#include <optional>
#include <vector>

#include "chips_database.h"
#include "exit_codes.h"
#include "production_record.h"
#include "records/chip_trace.h"

namespace tavrel::cli {
namespace {

// The names stand in the order of the fields in PlainLine; a column added or moved here must
// change there too.
constexpr const char* kHeader =
    "time\tstation\tbox\tchannel\toperation\tresult\toutcome\tstatus\tmessage\tserial_number\tchip_uid\tproject\tlot\t"
    "operator";

// A field of a plain line: "-" when empty.
std::string Field(const std::string& text) { return text.empty() ? "-" : OneLine(text); }

// Status and serial number are tested for presence, not value, so a status of 0 prints "0" while a
// missing one becomes "-".
std::string PlainLine(const ChipResult& chip) {
    const std::vector<std::string> fields = {
        chip.time,
        chip.station,
        chip.box,
        std::to_string(chip.channel),
        chip.operation,
        chip.ok ? "OK" : "NG",
        chip.outcome,
        chip.status ? std::to_string(*chip.status) : std::string(),
        chip.message,
        chip.serialNumber ? SerialNumberText(*chip.serialNumber) : std::string(),
        chip.chipUid,
        chip.project,
        chip.lot,
        chip.operatorName};
    std::string line;
    // The tab depends on the line already holding text. An empty time must therefore become "-",
    // or the first column would vanish and shift the rest.
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + Field(field);
    return line;
}

}  // namespace

int RunTraceCommand(const TraceOptions& options, std::FILE* out) {
    std::string error;
    const std::optional<ChipKey> key = ReadChipKey(options.chip, error);
    if (!key) return UsageError("trace: " + error);
    ChipsDatabase database;
    if (const int code = database.Open(options.database, "trace"); code != kExitOk) return code;
    // No result means the lookup failed and gives the setup exit code; an empty list means the
    // lookup worked but found no such chip, a data error.
    const auto chips = TraceChip(database.source(), *key, error);
    if (!chips) return CommandFailed("trace", database.name() + ": " + error, kExitSetup);
    if (chips->empty())
        return CommandFailed("trace", "no chip with " + ChipKeyText(*key) + " in " + database.name(), kExitDataError);
    if (!options.json) std::fprintf(out, "%s\n", kHeader);
    for (const ChipResult& chip : *chips)
        std::fprintf(out, "%s\n", (options.json ? ChipResultJson(chip) : PlainLine(chip)).c_str());
    return kExitOk;
}

}  // namespace tavrel::cli
