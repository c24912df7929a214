/*
 * Places a single gathering either before or after the start check, so that an operation refused
 * by OperationCanStart leaves the settings ungathered unless it is ReadFlash.
 */
#include "setup/operation_with_choices.h"

#include "engine/operation_start.h"
#include "text/integer_text.h"

namespace tavrel {

void StartWithChoices(Station& station, Operation operation, SettingsChoices& choices,
                      const std::function<void()>& gathered) {
    if (operation == Operation::ReadAddress && station.channels[0].busy) return;
    const auto gather = [&] {
        GatherSettings(station.settings, choices, station.chip);
        if (gathered) gathered();
    };
    const bool gatherFirst = operation == Operation::ReadFlash;
    if (gatherFirst) gather();
    if (!OperationCanStart(station, operation)) return;
    // Excluding gatherFirst keeps this to one gathering per call, so the callback runs at most
    // once.
    if (OperationTakesSettings(operation) && !gatherFirst) gather();
    OperationOptions options;
    // The numbers per box count only for boxes that number chips by themselves.
    if (operation == Operation::Download && station.settings.snEnabled != 0)
        options.numbersPerBox = StrToInt64(choices.serialRange);
    // Settings are passed only now, after either gathering has filled them.
    StartOperation(station, operation, station.settings, options);
}

}  // namespace tavrel
