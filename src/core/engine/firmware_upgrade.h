#pragma once
// Upgrading a programmer's own firmware, block by block, each block masked afresh.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

class App;

inline constexpr std::uint8_t kStateFirmwareUpgrade = 160;
inline constexpr std::size_t kFirmwareBlockFrameSize = 4138;

// Reads and validates the programmers' firmware file; sets firmwareFileValid and, when
// valid, the firmware.
void LoadFirmwareFile(App& app, const std::string& path);
void StartFirmwareUpgrade(App& app, int channel);
void SendFirmwareBlock(App& app, int channel, int block);
void SendFirmwareFinish(App& app, int channel);
// The reply to a block, whatever its status: the next block, or the finish frame.
void FirmwareBlockReplied(App& app, int channel, std::uint8_t status);
// "Do Firmware Upgrade".
void DoFirmwareUpgrade1Click(App& app);

}  // namespace tavrel
