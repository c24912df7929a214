#pragma once
// Serial numbers the host writes into the chips it programs: taken before the block that
// carries one goes out, placed into that block at the serial address, expected back by the
// verify, and read back by a verify of a chip the host did not number in this command.

#include <cstdint>

namespace tavrel {

class Station;

// Whether the host puts a serial number into each chip it programs.
bool HostWritesSerialNumbers(const Station& station);
// Gives the channel's chip its number before any program block goes out. False when none
// can be given: the step has then failed with the reason, and nothing was written.
[[nodiscard]] bool TakeChipSerialNumber(Station& station, int channel);
// Writes the channel's number into the program block for blockIndex (in 1024s) at data.
void PlaceSerialNumber(const Station& station, int channel, std::uint16_t blockIndex, std::uint8_t* data);
// Makes `expected` (the image's block) what the chip should hold: the number the host wrote,
// or, when it wrote none, the chip's own bytes at the serial address, read as its number.
void ExpectSerialNumber(Station& station, int channel, std::uint16_t blockIndex, std::uint8_t* expected,
                        const std::uint8_t* chip);

}  // namespace tavrel
