#pragma once
// The one follower of the engine's chip outcomes that production records need, the same
// on the desktop and on the command line: it makes each chip's row, writes it to every
// sink, and keeps the line's serial-state file with the chips (spent before a chip takes
// a number; moved past a chip a box numbered itself). What a front end shows of it (panel
// notes, boxes, standard error) it hears through RecordNotices.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/chip_outcome.h"
#include "records/production_record.h"
#include "records/record_sink.h"
#include "records/row_origin.h"
#include "records/serial_state.h"

namespace tavrel {

class Station;

class RecordNotices {
public:
    virtual ~RecordNotices() = default;
    // A chip's row is made; it goes to the sinks next.
    virtual void rowMade(const ChipResult& /*row*/) {}
    // A sink could not take the row (sink.error() says why).
    virtual void rowNotWritten(const ChipResult& /*row*/, const RecordSink& /*sink*/) {}
    // Every sink took the row.
    virtual void rowWritten(const ChipResult& /*row*/) {}
    // A number could not be kept in the file before a chip took it: the chip takes none.
    virtual void serialNotSpent(const std::string& /*error*/) {}
    // The host's number after a chip a box numbered itself could not be kept in the file.
    virtual void serialNotKept(int /*channel*/, std::uint64_t /*next*/, const std::string& /*error*/) {}
};

class RecordFollower {
public:
    RecordFollower(const Station& station, RecordNotices& notices) : station_(station), notices_(notices) {}
    RecordFollower(const RecordFollower&) = delete;
    RecordFollower& operator=(const RecordFollower&) = delete;

    void addSink(RecordSink& sink) { sinks_.push_back(&sink); }
    // The line's serial-state file, when one is named; its holder opens and locks it.
    void keepSerialsIn(SerialState& serials) { serials_ = &serials; }

    // The chip's row, written to every sink, and the serial-state file moved past a chip a
    // box numbered itself. A step no command started (an upgrade a box asked for at a
    // search) has no row.
    std::optional<ChipResult> ChipEnded(const ChipOutcome& outcome);
    // A row the front end made itself (a run's own verdict on a chip), to every sink.
    void Write(const ChipResult& row);
    // The chip's row: what the outcome says, with the part, file and checksums the
    // station holds.
    ChipResult Row(const ChipOutcome& outcome) const;
    // The part of a row every chip has: its own id; time, channel, port, operation, box,
    // part, file, project and checksums; the run's origin.
    ChipResult Base(int channel, Operation operation, std::uint64_t elapsedMicroseconds) const;

    // A chip is about to take a number, `next` being the one after it: the file keeps
    // `next` first. Empty, or why the chip takes none.
    std::string SpendSerial(std::uint64_t next);
    // The line's next number since this session first used the file: a project loaded since,
    // or a write that failed, cannot take the line back to a number already given. Past
    // 0xFFFFFFFF when the numbers are used up.
    std::optional<std::uint64_t> nextSerial;
    // The run, station, operator and lot every row carries; a front end names them.
    RowOrigin origin;

private:
    void KeepSerialAfterBoxChip(int channel);

    const Station& station_;
    RecordNotices& notices_;
    std::vector<RecordSink*> sinks_;
    SerialState* serials_ = nullptr;
};

}  // namespace tavrel
