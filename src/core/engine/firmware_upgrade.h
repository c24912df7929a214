#pragma once
// Upgrading a programmer's own firmware, block by block, each block masked afresh.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

class Station;

inline constexpr std::uint8_t kStateFirmwareUpgrade = 160;
inline constexpr std::size_t kFirmwareBlockFrameSize = 4138;

// Reads and validates the programmers' firmware file; sets firmwareFileValid and, when
// valid, the firmware.
void LoadFirmwareFile(Station& station, const std::string& path);
void StartFirmwareUpgrade(Station& station, int channel);
void SendFirmwareBlock(Station& station, int channel, int block);
void SendFirmwareFinish(Station& station, int channel);
// The reply to a block, whatever its status: the next block, or the finish frame.
void FirmwareBlockReplied(Station& station, int channel, std::uint8_t status);
// Upgrades every box found that asks for the file, runs older firmware, or is the
// supported model at any version.
void UpgradeProgrammers(Station& station);

}  // namespace tavrel
