#pragma once
// The operator commands that work on chips, by the names records give them (the command
// line's operation words).

#include <string>
#include <string_view>

namespace tavrel {

class App;
using CommandHandler = void (*)(App&);

struct OperationName {
    std::string name;              // empty: the handler is no chip operation
    bool givesSerialNumbers = false;  // the host's serial number goes to the chips
    bool numbersChips = false;        // a passing chip holds the number it was given
};

OperationName OperationNameOf(CommandHandler handler);
// The handler of an operation word; null when no operation has that name.
CommandHandler OperationNamed(std::string_view name);
bool OperationNumbersChips(std::string_view name);

}  // namespace tavrel
