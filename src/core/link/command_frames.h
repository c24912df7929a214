#pragma once
// The payload structures the programmers receive: the 64-byte settings block carried by
// most commands and the 512-byte stand-alone configuration record.

#include <cstddef>
#include <cstdint>

namespace tavrel {

class App;

inline constexpr std::size_t kSettingsBlockSize = 64;
inline constexpr std::size_t kOfflineRecordSize = 512;

// Writes the settings block at out; blockWord is 0 in command frames.
void BuildSettingsBlock(App& app, std::uint8_t* out, std::uint16_t blockWord);

// Writes the whole stand-alone record, with its own CRC and byte sum, at out.
void BuildOfflineRecord(App& app, std::uint8_t* out);

// Random draws as the programmers expect them: bytes 0..254, words 0..65534.
std::uint8_t RandomByteBelow255(App& app);
std::uint16_t RandomWordBelow65535(App& app);

}  // namespace tavrel
