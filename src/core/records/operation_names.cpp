#include "records/operation_names.h"

#include <array>
#include <utility>

#include "link/firmware_upgrade.h"
#include "shell/commands.h"

namespace tavrel {

namespace {

struct Row {
    CommandHandler handler;
    const char* name;
    bool givesSerialNumbers;
};

const std::array<Row, 13>& Rows() {
    static const std::array<Row, 13> rows{{
        {SpdBtnDownLoadClick, "download", true},   {AutoSpdBtnClick, "auto", true},
        {SpdBtnBlankChkClick, "blank", false},     {SpdBtnEraseClick, "erase", false},
        {SpdBtnProgClick, "program", true},        {SpdBtnVerifyClick, "verify", true},
        {SpdBtnWrtOPBClick, "option", true},       {ReadChipMemory1Click, "read-flash", false},
        {ReadOptionByte1Click, "read-nvm", false}, {ReadMG32xxChipID1Click, "read-id", false},
        {ReadAddress1Click, "read-address", false}, {StartOfflineProgrm1Click, "offline", true},
        {DoFirmwareUpgrade1Click, "upgrade", false},
    }};
    return rows;
}

}  // namespace

OperationName OperationNameOf(CommandHandler handler) {
    for (const Row& row : Rows())
        if (row.handler == handler) return {row.name, row.givesSerialNumbers};
    return {};
}

CommandHandler OperationNamed(std::string_view name) {
    for (const Row& row : Rows())
        if (name == row.name) return row.handler;
    return nullptr;
}

}  // namespace tavrel
