#pragma once
// The path of every received byte: buffered per channel, cut into 0xC0-delimited frames,
// decoded, checked and routed to identification, to progress reports, or to the handler
// of the step the channel waits in. Nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

class Station;
struct ProgrammerChannel;

// A step's reply handler: status is the CheckReply result.
using ReplyHandler = void (*)(Station& station, int channel, std::uint8_t status);
using ReplyHandlerTable = std::array<ReplyHandler, 256>;  // by ChannelState

void ReceivePortData(Station& station, int channel, const std::uint8_t* bytes, std::size_t count);

// Cuts the next raw frame at or after position into the channel's rawFrame; false when
// the buffer holds no complete frame from there.
bool CutRawFrame(ProgrammerChannel& channel, std::size_t& position);

// Routes the frame just decoded into the channel's frame buffer (decodeResult says how
// the decoding went).
void HandleChannelFrame(Station& station, int channel, std::uint8_t decodeResult);
void DispatchReply(Station& station, int channel, std::uint8_t status);

// How a channel's step ends: with the chip's verdict, or before the chip had one: given up
// by the host, or its programmer's port hung up.
enum class StepEnd : std::uint8_t { Passed, Failed, Abandoned, ProgrammerGone };

void BeginChannelOperation(Station& station, int channel, int timeout, int gaugeMaximum);
void EndChannelOperation(Station& station, int channel, bool failed);
// Ends the step: the channel is free, the verdict's line (when given) goes to the panel as
// the step's last, and then the chip's outcome is counted, drawn and told, once.
void EndChannelOperation(Station& station, int channel, StepEnd end, const std::string& verdictLine = {});

}  // namespace tavrel
