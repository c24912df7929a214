#pragma once
// The payload structures the programmers receive: the 64-byte settings block carried by
// most commands and the 512-byte stand-alone configuration record.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

class Station;

inline constexpr std::size_t kSettingsBlockSize = 64;
inline constexpr std::size_t kOfflineRecordSize = 512;

// Writes the settings block at out; blockWord is 0 in command frames.
void BuildSettingsBlock(Station& app, std::uint8_t* out, std::uint16_t blockWord);

// Writes the whole stand-alone record, with its own CRC and byte sum, at out.
void BuildOfflineRecord(Station& app, std::uint8_t* out, const std::string& chipName, const std::string& productName);

// Escapes the decoded frame of the given length in the channel's frame buffer into its
// transmit buffer and hands the wire bytes to the port; a refused write is left to the
// reply time-out.
void SendFrame(Station& app, int channel, std::size_t decodedLength);

// The commands. Each builds in the channel's frame buffer, seals, escapes and writes.
void SendConfigDownload(Station& app, int channel);
// 0x55 / 0x5A: 4096 image bytes; 0x95 / 0x99: settings block and 4096 image bytes;
// 0x9B / 0x9D: settings block and 144 bytes without content. blockIndex counts 1024s.
void SendBlockCommand(Station& app, int channel, std::uint8_t code, std::uint16_t blockIndex);
// 0x93 with a sub-command: blank check, erase, read option, read ID, write option.
void SendChipOperation(Station& app, int channel, std::uint16_t subCommand);
// 0x93 / 0x79 with the read-address dialog's address and length.
void SendReadMemory(Station& app, int channel);
void SendRestart(Station& app, int channel);

// Random draws as the programmers expect them: bytes 0..254, words 0..65534.
std::uint8_t RandomByteBelow255(Station& app);
std::uint16_t RandomWordBelow65535(Station& app);

}  // namespace tavrel
