#include "records/operation_names.h"

#include <array>
#include <utility>

#include "link/firmware_upgrade.h"
#include "shell/commands.h"

namespace tavrel {

OperationName OperationNameOf(CommandHandler handler) {
    struct Row {
        CommandHandler handler;
        const char* name;
        bool givesSerialNumbers;
    };
    static const std::array<Row, 13> rows{{
        {SpdBtnDownLoadClick, "download", true},   {AutoSpdBtnClick, "auto", true},
        {SpdBtnBlankChkClick, "blank", false},     {SpdBtnEraseClick, "erase", false},
        {SpdBtnProgClick, "program", true},        {SpdBtnVerifyClick, "verify", true},
        {SpdBtnWrtOPBClick, "option", true},       {ReadChipMemory1Click, "read-flash", false},
        {ReadOptionByte1Click, "read-nvm", false}, {ReadMG32xxChipID1Click, "read-id", false},
        {ReadAddress1Click, "read-address", false}, {StartOfflineProgrm1Click, "offline", true},
        {DoFirmwareUpgrade1Click, "upgrade", false},
    }};
    for (const Row& row : rows)
        if (row.handler == handler) return {row.name, row.givesSerialNumbers};
    return {};
}

}  // namespace tavrel
