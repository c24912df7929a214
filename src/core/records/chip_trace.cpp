/*
 * Looks up the stored rows of one chip. ReadChipKey turns typed text into a serial number or a
 * UID, TraceStatement picks the column to match by which of the two is set, and TraceChip runs the
 * query and reads each row back into a ChipResult. Reading goes by column position, so the enum
 * here has to keep the order in which ChipValues writes.
 */
#include "records/chip_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "records/chip_row_values.h"
#include "text/integer_text.h"

namespace tavrel {
namespace {

constexpr std::size_t kUidDigits = 24;

bool IsUid(const std::string& text) {
    return text.size() == kUidDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The columns in ChipColumnList's order, as ChipValues writes them.
enum Column : std::size_t {
    kRowId, kRunId, kStation, kBox, kBoxIdentity, kChannel, kPort, kOperation, kResult, kOutcome, kStatus,
    kMessage, kPart, kProject, kFile, kFileChecksum, kChipCrc, kChipAcc, kSerialNumber, kSerialInferred, kChipUid,
    kOperator, kLot, kLocalTime, kUtcTime, kUtcOffset, kElapsed
};
// Catches a column added or removed on one side only; two columns swapped would still pass.
static_assert(kElapsed + 1 == kChipColumnCount);

// NULL and text that does not start with a number both give 0, so fields where 0 differs from none
// test the column first.
long long Number(const TextRow& row, Column column) {
    return row[column] ? std::strtoll(row[column]->c_str(), nullptr, 10) : 0;
}

// NULL becomes an empty string, which restores a chip UID that was stored as NULL because it was
// empty.
std::string Text(const TextRow& row, Column column) { return row[column].value_or(std::string()); }

// A row read back into the value the run wrote it from.
ChipResult ChipFromRow(const TextRow& row) {
    ChipResult chip;
    chip.rowId = Text(row, kRowId);
    chip.runId = Text(row, kRunId);
    chip.station = Text(row, kStation);
    chip.box = Text(row, kBox);
    chip.boxIdentity = Text(row, kBoxIdentity);
    chip.channel = static_cast<int>(Number(row, kChannel));
    chip.port = Text(row, kPort);
    chip.operation = Text(row, kOperation);
    chip.ok = Text(row, kResult) == "OK";
    chip.outcome = Text(row, kOutcome);
    if (row[kStatus]) chip.status = static_cast<int>(Number(row, kStatus));
    chip.message = Text(row, kMessage);
    chip.part = Text(row, kPart);
    chip.project = Text(row, kProject);
    chip.file = Text(row, kFile);
    chip.fileChecksum = static_cast<std::uint32_t>(Number(row, kFileChecksum));
    chip.chipCrc = static_cast<std::uint16_t>(Number(row, kChipCrc));
    chip.chipAcc = static_cast<std::uint16_t>(Number(row, kChipAcc));
    // Left unset for NULL, so a chip with serial number 0 stays distinct from one without a
    // number.
    if (row[kSerialNumber]) chip.serialNumber = static_cast<std::uint32_t>(Number(row, kSerialNumber));
    // SQLite holds 1 or 0, PostgreSQL a boolean.
    const std::string inferred = Text(row, kSerialInferred);
    chip.serialInferred = inferred == "1" || inferred == "t";
    chip.chipUid = Text(row, kChipUid);
    chip.operatorName = Text(row, kOperator);
    chip.lot = Text(row, kLot);
    chip.time = Text(row, kLocalTime);
    chip.elapsedSeconds = row[kElapsed] ? std::strtod(row[kElapsed]->c_str(), nullptr) : 0.0;
    return chip;
}

}  // namespace

std::optional<ChipKey> ReadChipKey(const std::string& text, std::string& error) {
    // The UID test comes first, so 24 decimal digits are a UID and not a number. Letters are
    // raised to capitals so that either spelling gives the same key.
    if (IsUid(text)) return ChipKey{std::nullopt, Upper(text)};
    try {
        const std::int64_t number = StrToInt64(text);
        // 4294967295 is accepted; 4294967296 and -1 fall through to the error below, as does text
        // refused with a ConvertError.
        if (number >= 0 && number <= 0xFFFFFFFFll) return ChipKey{static_cast<std::uint32_t>(number), {}};
    } catch (const ConvertError&) {
    }
    error = "\"" + text + "\" names no chip: give a serial number (decimal, or hex as 0x0000002A) up to "
            "0xFFFFFFFF, or a chip UID of 24 hex digits";
    return std::nullopt;
}

std::string ChipKeyText(const ChipKey& key) {
    return key.serialNumber ? "serial number " + SerialNumberText(*key.serialNumber) : "chip UID " + key.chipUid;
}

// Only the column name goes into the statement; the value is left as a parameter for TraceChip to
// bind.
std::string TraceStatement(const ChipsSource& source, const ChipKey& key) {
    // The station's file keeps its UTC times as text of one width, the server as timestamps:
    // both order by time. Row ids order by their bytes on both, whatever the server's collation.
    return "SELECT " + ChipColumnList() + " FROM chips WHERE " + (key.serialNumber ? "serial_number" : "chip_uid") +
           " = " + source.Parameter(1) + " ORDER BY utc_time, row_id" + (source.postgres() ? " COLLATE \"C\"" : "");
}

// Nothing means the query failed; an empty list means it ran and found no row for the chip.
std::optional<std::vector<ChipResult>> TraceChip(const ChipsSource& source, const ChipKey& key, std::string& error) {
    const std::string sql = TraceStatement(source, key);
    const std::string value = key.serialNumber ? std::to_string(*key.serialNumber) : key.chipUid;
    const auto rows = QueryRows(source, sql, {value}, static_cast<int>(kChipColumnCount), error);
    if (!rows) return std::nullopt;
    std::vector<ChipResult> chips;
    chips.reserve(rows->size());
    for (const TextRow& row : *rows) chips.push_back(ChipFromRow(row));
    return chips;
}

}  // namespace tavrel
