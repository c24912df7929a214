/*
 * Maps chip command handlers to their record names and back through one fixed table, which all
 * three lookups scan from the top. A handler is recognised by its function address and a name by
 * exact, case-sensitive comparison. The first match wins, so handlers and names must each stay
 * unique in the table.
 */
#include "records/operation_names.h"

#include <array>
#include <utility>

#include "engine/firmware_upgrade.h"
#include "shell/commands.h"

namespace tavrel {

namespace {

// The two flags differ: verify has true, false because it uses up a number without storing it in
// the chip, while program has true, true.
struct Row {
    CommandHandler handler;
    const char* name;
    bool givesSerialNumbers;
    bool numbersChips;
};

const std::array<Row, 13>& Rows() {
    static const std::array<Row, 13> rows{{
        // A verify or an option write moves the number on as a passing chip does, but
        // writes no flash: only auto and program put a number into the chip.
        {SpdBtnDownLoadClick, "download", true, false},   {AutoSpdBtnClick, "auto", true, true},
        {SpdBtnBlankChkClick, "blank", false, false},     {SpdBtnEraseClick, "erase", false, false},
        {SpdBtnProgClick, "program", true, true},         {SpdBtnVerifyClick, "verify", true, false},
        {SpdBtnWrtOPBClick, "option", true, false},       {ReadChipMemory1Click, "read-flash", false, false},
        {ReadOptionByte1Click, "read-nvm", false, false}, {ReadMG32xxChipID1Click, "read-id", false, false},
        {ReadAddress1Click, "read-address", false, false}, {StartOfflineProgrm1Click, "offline", true, false},
        {DoFirmwareUpgrade1Click, "upgrade", false, false},
    }};
    return rows;
}

}  // namespace

OperationName OperationNameOf(CommandHandler handler) {
    for (const Row& row : Rows())
        if (row.handler == handler) return {row.name, row.givesSerialNumbers, row.numbersChips};
    // A handler outside the table, null included, gets an empty name and both flags false.
    return {};
}

CommandHandler OperationNamed(std::string_view name) {
    for (const Row& row : Rows())
        if (name == row.name) return row.handler;
    return nullptr;
}

// An unknown name also gives false, so this answer alone does not show that the operation exists.
bool OperationNumbersChips(std::string_view name) {
    for (const Row& row : Rows())
        if (name == row.name) return row.numbersChips;
    return false;
}

}  // namespace tavrel
