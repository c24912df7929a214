#include "engine/operation.h"

#include <array>

namespace tavrel {
namespace {

struct Row {
    Operation operation;
    std::string_view word;
    bool givesSerialNumbers;
};

// A verify or an option write moves the number on as a passing chip does, but writes no
// flash: only auto and program put a number into the chip.
constexpr std::array<Row, 14> kRows{{
    {Operation::Download, "download", true},   {Operation::Auto, "auto", true},
    {Operation::BlankCheck, "blank", false},   {Operation::Erase, "erase", false},
    {Operation::Program, "program", true},     {Operation::Verify, "verify", true},
    {Operation::OptionWrite, "option", true},  {Operation::ReadFlash, "read-flash", false},
    {Operation::ReadNvm, "read-nvm", false},   {Operation::ReadId, "read-id", false},
    {Operation::ReadAddress, "read-address", false}, {Operation::Offline, "offline", true},
    {Operation::Upgrade, "upgrade", false},    {Operation::Standalone, "standalone", false},
}};

const Row* Find(Operation operation) {
    for (const Row& row : kRows)
        if (row.operation == operation) return &row;
    return nullptr;
}

}  // namespace

std::string_view OperationWord(Operation operation) {
    const Row* row = Find(operation);
    return row ? row->word : std::string_view();
}

std::optional<Operation> OperationForWord(std::string_view word) {
    for (const Row& row : kRows)
        if (row.word == word && row.operation != Operation::Standalone) return row.operation;
    return std::nullopt;
}

bool OperationGivesSerialNumbers(Operation operation) {
    const Row* row = Find(operation);
    return row && row->givesSerialNumbers;
}

}  // namespace tavrel
