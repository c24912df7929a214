#pragma once
// A chip's history: every row the chips' database holds of one chip, by its serial number
// or its UID, oldest first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/chips_query.h"
#include "records/production_record.h"

namespace tavrel {

// What names the chip: its serial number, or its UID (24 hex digits, upper case).
struct ChipKey {
    std::optional<std::uint32_t> serialNumber;
    std::string chipUid;
};

// 24 hex digits (either case) name a UID; anything else is a serial number as the program
// reads numbers everywhere (decimal, or hex with 0x as the rows print it) from 0 to
// 0xFFFFFFFF. Nothing with why.
std::optional<ChipKey> ReadChipKey(const std::string& text, std::string& error);
// "serial number 0x00000101" or "chip UID 0123...", for what is said of it.
std::string ChipKeyText(const ChipKey& key);

// The statement TraceChip runs (its one parameter the serial number or the UID).
std::string TraceStatement(const ChipsSource& source, const ChipKey& key);
// Every row of the chip, by UTC time and then row id; the search goes by the table's
// serial-number or UID index. Nothing with why.
std::optional<std::vector<ChipResult>> TraceChip(const ChipsSource& source, const ChipKey& key, std::string& error);

}  // namespace tavrel
