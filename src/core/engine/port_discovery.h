#pragma once
// Finding the programmers: the port list, the search with its handshake, the identity
// replies, and what a channel does when its port vanishes or reports line errors.

#include <string>

#include "codec/programmer_identity.h"

namespace tavrel {

class Station;

// Refills ComboBoxCOM with the programmer ports, sorted in plain text order.
void ListProgrammerPorts(Station& station);
// Binds the listed ports to the channels, opens them and sends the handshake.
void SearchProgrammers(Station& station);
// The first reply of a searching channel, decoded in its frame buffer.
void HandleIdentityReply(Station& station, int channel);
void HandleHangup(Station& station, int channel);
// A port error that is not a hang-up (a failed write, an unknown error): a running step
// ends failed with a message naming the port and the error; between steps it is noted.
void HandleLineError(Station& station, int channel, int errorCode);
// Ends a running step as abandoned with the reason, when the channel is taken from it: the
// chip has no verdict (not passed, not counted as a failed piece), its row says why.
void AbandonRunningStep(Station& station, int channel, const std::string& why);

}  // namespace tavrel
