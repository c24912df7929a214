/*
 * Builds a record row in two steps: Base takes the time and the station's present file, part and
 * checksums, and Row lays the chip's own outcome over it. A row describes what is loaded when it
 * is built, so it has to be built before the station's file or part changes.
 */
#include "records/chip_results.h"

#include "engine/station.h"

namespace tavrel {

ChipResult ChipResults::Row(const ChipOutcome& outcome, const std::string& operation) const {
    ChipResult result = Base(outcome.channel, outcome.standalone ? "standalone" : operation, outcome.elapsedMicroseconds);
    result.port = outcome.port;
    result.ok = Passed(outcome);
    result.outcome = VerdictWord(outcome.verdict);
    result.status = outcome.status;
    result.message = outcome.text;
    result.serialNumber = outcome.serialNumber;
    return result;
}

ChipResult ChipResults::Base(int ch, const std::string& operation, std::uint64_t elapsedMicroseconds) const {
    ChipResult result;
    result.time = LocalIsoTime();
    // Channels count from 0 in the station and from 1 in records: ch 0 is written as 1.
    result.channel = ch + 1;
    result.port = station_.channels[ch].portName;
    result.operation = operation;
    result.part = station_.chip.PartName;
    result.file = station_.loadedFile.fileName;
    result.fileChecksum = station_.loadedFile.fileChecksum;
    result.chipCrc = station_.checksums.flashCrc;
    result.chipAcc = station_.checksums.flashAcc;
    result.elapsedSeconds = static_cast<double>(elapsedMicroseconds) / 1e6;
    return result;
}

}  // namespace tavrel
