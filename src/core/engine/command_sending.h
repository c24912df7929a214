#pragma once
// Sending the programmers' commands over a channel: the codec's payloads filled from the
// session's chip, settings, checksums and images, escaped and written to the port.

#include <cstddef>
#include <cstdint>

#include "codec/command_frames.h"

namespace tavrel {

class Station;

// Random draws as the programmers expect them: bytes 0..254, words 0..65534.
std::uint8_t RandomByteBelow255(Station& station);
std::uint16_t RandomWordBelow65535(Station& station);

// The session's chip codes and geometry as the payloads carry them.
ChipCodes CurrentChipCodes(const Station& station);

// Writes the settings block at out, drawing its random byte; blockWord is 0 in command frames.
void BuildSettingsBlock(Station& station, std::uint8_t* out, std::uint16_t blockWord);

// Writes the whole stand-alone record, with its own CRC and byte sum, at out.
void BuildOfflineRecord(Station& station, std::uint8_t* out);

// Escapes the decoded frame of the given length in the channel's frame buffer into its
// transmit buffer and hands the wire bytes to the port; a refused write is left to the
// reply time-out.
void SendFrame(Station& station, int channel, std::size_t decodedLength);

// The commands. Each builds in the channel's frame buffer, seals, escapes and writes.
void SendConfigDownload(Station& station, int channel);
// 0x55 / 0x5A: 4096 image bytes; 0x95 / 0x99: settings block and 4096 image bytes;
// 0x9B / 0x9D: settings block and 144 bytes without content. blockIndex counts 1024s.
void SendBlockCommand(Station& station, int channel, std::uint8_t code, std::uint16_t blockIndex);
// 0x93 with a sub-command: blank check, erase, read option, read ID, write option.
void SendChipOperation(Station& station, int channel, std::uint16_t subCommand);
// 0x93 / 0x79 with the read-address dialog's address and length.
void SendReadMemory(Station& station, int channel);
void SendRestart(Station& station, int channel);

}  // namespace tavrel
