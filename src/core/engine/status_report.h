#pragma once
// What the programmers report, turned into what the operator sees and counts: status
// messages, progress reports with OK/NG counting, and the totals line.

#include <cstdint>
#include <string>

namespace tavrel {

class Station;

// "> " + time + " Channel %d: " + text.
void AddChannelMessage(Station& station, int channel, const std::string& text);
// The same line for something that is no step's result (the channel's last message stays).
void AddChannelNote(Station& station, int channel, const std::string& text);
// The message of a status code ("操作失败！错误代码: 0%d(0x%02X)！" for codes not listed).
std::string StatusMessage(std::uint8_t status);
// Ends the channel's step (failed unless 0) with the status message as its last line.
void ReportStatus(Station& station, int channel, std::uint8_t status);
// The same with a message of its own in place of the status message.
void ReportStatus(Station& station, int channel, std::uint8_t status, const std::string& message);
// Evaluates the progress frame in the channel's frame buffer.
void HandleProgressFrame(Station& station, int channel);
// Appends the totals line; every 2000th also saves the panel to a "VadOZ_" log.
void WriteTotalsLine(Station& station);

}  // namespace tavrel
