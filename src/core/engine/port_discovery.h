#pragma once
// Finding the programmers: the port list, the search with its handshake, the identity
// replies, and what a channel does when its port vanishes or reports line errors.

#include <string>

#include "codec/programmer_identity.h"
#include "engine/receive_path.h"

namespace tavrel {

class Station;

// Refills ComboBoxCOM with the programmer ports, sorted in plain text order.
void ListProgrammerPorts(Station& station);
// Binds the listed ports to the channels, opens them and sends the handshake.
void SearchProgrammers(Station& station);
// The first reply of a searching channel, decoded in its frame buffer.
void HandleIdentityReply(Station& station, int channel);
// The port hung up: a running step ends at once, abandoned (no verdict on the chip), and
// the channel is out until a search finds a programmer there again.
void HandleHangup(Station& station, int channel);
// After a step timed out: the handshake goes out again, and a box that leaves it
// unanswered is shown as not answering and left out until a search. An empty socket is
// silent too, so a box that answers stays in use.
void AskWhetherProgrammerAnswers(Station& station, int channel);
// A frame that arrived while that handshake waits for its answer.
void HandleProbeReply(Station& station, int channel);
// One supervision tick of that wait.
void CountDownProbe(Station& station, int channel);
// A port error that is not a hang-up (a failed write, an unknown error): a running step
// ends failed with a message naming the port and the error; between steps it is noted.
void HandleLineError(Station& station, int channel, int errorCode);
// Ends a running step with the reason and no verdict on its chip (not passed, not counted as a
// failed piece), its row says why: given up by the host when the channel is taken from it, or
// (ProgrammerGone) when its port hung up.
void AbandonRunningStep(Station& station, int channel, const std::string& why, StepEnd end = StepEnd::Abandoned);

}  // namespace tavrel
