#pragma once
// Starting an operation: the checks every front end's command makes, then the operation on
// every ready channel (or on channel 1 for the reads), with the programming settings as given.
// The window's buttons and the command line's words both come here.

#include <cstdint>

#include "codec/programming_settings.h"
#include "engine/operation.h"

namespace tavrel {

class Station;

struct OperationOptions {
    // download with serial numbers on: how many numbers each box gets for the chips it
    // numbers by itself (0: the settings' own number; refused for several boxes at once).
    std::int64_t numbersPerBox = 0;
};

// The checks before the settings are read: a chip chosen; a file loaded and an image no read
// is replacing, for those that program or verify it. The operator is told why not (a box, a
// panel line). A download and an auto sequence open with an empty panel line.
bool OperationCanStart(Station& station, Operation operation);

// After OperationCanStart said yes: the settings become the station's, the serial-number
// checks run (a refusal is told, nothing starts), then the operation. Each channel it starts
// carries the operation until its chip's end.
void StartOperation(Station& station, Operation operation, const ProgrammingSettings& settings,
                    const OperationOptions& options = {});

// Whether the command of that operation reads the programming settings (the others leave
// what the operator typed unread).
bool OperationTakesSettings(Operation operation);

}  // namespace tavrel
