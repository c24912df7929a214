/*
 * Turns each chip outcome into a production row, hands the row to the sinks and keeps the
 * serial-state file level with the numbers given out. ChipEnded drives this: Row lays the outcome
 * over Base's station values, Write passes the result on, and KeepSerialAfterBoxChip moves the
 * file for a standalone chip. SpendSerial belongs earlier, before a chip takes its number. Both
 * serial methods share nextSerial, the next number this session knows of.
 */
#include "records/record_follower.h"

#include "codec/frame_codec.h"
#include "chips/serial_numbers.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {

std::optional<ChipResult> RecordFollower::ChipEnded(const ChipOutcome& outcome) {
    if (outcome.operation == Operation::None) return std::nullopt;
    ChipResult row = Row(outcome);
    notices_.rowMade(row);
    Write(row);
    if (outcome.standalone()) KeepSerialAfterBoxChip(outcome.channel);
    return row;
}

void RecordFollower::Write(const ChipResult& row) {
    // A sink that fails does not stop the others: each one gets the row, each failure is reported
    // on its own, and rowWritten follows only when none failed.
    bool written = true;
    for (RecordSink* sink : sinks_) {
        if (sink->Append(row)) continue;
        written = false;
        notices_.rowNotWritten(row, *sink);
    }
    if (written) notices_.rowWritten(row);
}

ChipResult RecordFollower::Row(const ChipOutcome& outcome) const {
    ChipResult row = Base(outcome.channel, outcome.operation, outcome.elapsedMicroseconds);
    row.port = outcome.port;
    row.ok = Passed(outcome);
    row.outcome = VerdictWord(outcome.verdict);
    row.status = outcome.status;
    row.message = outcome.text;
    row.serialNumber = outcome.serialNumber;
    row.serialInferred = outcome.serialInferred;
    if (outcome.chipUid) row.chipUid = ChipUidText(*outcome.chipUid);
    if (outcome.operation == Operation::Upgrade) {
        // The firmware file is what an upgrade writes; the chip image is none of its.
        row.part.clear();
        row.file = station_.firmwareFile;
        row.fileChecksum = 0;
        if (row.ok) row.message = "firmware upgraded to " + station_.firmware.version;
    } else if (outcome.operation == Operation::ReadAddress && row.ok) {
        // The reply that passed the step is still in the channel's frame buffer.
        const ReadAddressSettings& range = station_.readAddress;
        // The bytes are copied, so the row no longer depends on the buffer; the payload starts
        // ReplyFrame::kPayload bytes into the frame.
        const std::uint8_t* data = station_.channels[outcome.channel].frameBuffer.data() + ReplyFrame::kPayload;
        row.data.assign(data, data + range.readLength);
        row.dataAddress = range.readAddress;
        row.message = Printf("read %u bytes at 0x%08X", unsigned{range.readLength}, range.readAddress);
    }
    return row;
}

ChipResult RecordFollower::Base(int ch, Operation operation, std::uint64_t elapsedMicroseconds) const {
    const ProgrammerChannel& channel = station_.channels[ch];
    ChipResult row;
    row.rowId = NewUuid();
    row.time = LocalIsoTime();
    // Channels count from 0 in the station and from 1 in rows: index 0 is channel 1, index 7 is
    // channel 8.
    row.channel = ch + 1;
    row.port = channel.portName;
    row.operation = std::string(OperationWord(operation));
    row.part = station_.chip.PartName;
    row.file = station_.loadedFile.fileName;
    row.project = station_.loadedFile.project;
    row.fileChecksum = station_.loadedFile.fileChecksum;
    row.chipCrc = station_.checksums.flashCrc;
    row.chipAcc = station_.checksums.flashAcc;
    row.elapsedSeconds = static_cast<double>(elapsedMicroseconds) / 1e6;
    row.box = channel.box;
    row.boxIdentity = channel.identity;
    row.runId = origin.runId;
    row.station = origin.station;
    row.operatorName = origin.operatorName;
    row.lot = origin.lot;
    return row;
}

std::string RecordFollower::SpendSerial(std::uint64_t next) {
    if (!serials_ || station_.settings.snEnabled == 0) return {};
    if (!serials_->open()) return "the serial state \"" + serials_->path() + "\" is not held by this program";
    if (!serials_->Store(next)) {
        notices_.serialNotSpent(serials_->error());
        return "the next serial number cannot be kept in \"" + serials_->path() + "\": " + serials_->error() +
               "; it is refused until an operator has checked the file and deleted \"" +
               SerialState::UnresolvedMarker(serials_->path()) + "\"";
    }
    // Moves only once the file holds the number; after a failed Store it still names the earlier
    // one.
    nextSerial = next;
    return {};
}

// The box numbered its chip from the host's number, which moved past it: the line's file
// follows, or the numbers the boxes gave would be handed out again.
void RecordFollower::KeepSerialAfterBoxChip(int ch) {
    // A chip on the last number leaves the host's number where it was: the file says none is left.
    const bool usedUp = station_.serialNumbers && station_.serialNumbers->usedUp();
    const std::uint64_t hostNext = usedUp ? kLastSerialNumber + 1 : std::uint64_t{station_.settings.snValue};
    // An empty nextSerial means this session has not used the file yet, so there is nothing to
    // follow; an equal one needs no write.
    if (!serials_ || !serials_->open() || !nextSerial || *nextSerial == hostNext) return;
    // Moved before the write and kept even when that fails, because the box has already used its
    // number and going back would offer it again.
    nextSerial = hostNext;
    if (!serials_->Store(hostNext)) notices_.serialNotKept(ch, hostNext, serials_->error());
}

}  // namespace tavrel
