#pragma once
// The operations a command starts on the channels, by the words records and the command
// line give them. Window buttons and command-line words both map to these.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrel {

enum class Operation : std::uint8_t {
    None,  // no chip command: a search, a file command, a step no command started
    Download,
    Auto,
    BlankCheck,
    Erase,
    Program,
    Verify,
    OptionWrite,
    ReadFlash,
    ReadNvm,
    ReadId,
    ReadAddress,
    Offline,
    Upgrade,
    Standalone,  // a chip a programmer ran by itself; no command starts it
};

// "download", "auto", "blank", ...; empty for None.
std::string_view OperationWord(Operation operation);
// The operation a command starts under that word; none for an unknown word, for
// "standalone" (no command starts it) and for the empty word.
std::optional<Operation> OperationForWord(std::string_view word);
// The host's serial number goes to the chips (or to the boxes, for a download).
bool OperationGivesSerialNumbers(Operation operation);

}  // namespace tavrel
