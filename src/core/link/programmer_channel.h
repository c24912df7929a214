/*
 * Gathers what one link to a programmer keeps between events: its port and gauge, fixed buffers
 * for both directions, and the state and counts of its work. The port and gauge are plain pointers
 * that start null, and the struct never frees them.
 */
#pragma once
// One programmer link. The buffers are fixed: nothing on the protocol path allocates.

#include <array>
#include <cstdint>
#include <string>

#include "link/frame_codec.h"

namespace tavrel {

class SerialPort;
class Gauge;

inline constexpr std::size_t kChannelBufferSize = 8192;
inline constexpr std::size_t kLargestCommandFrame = 4170;  // a 4096-byte block command
inline constexpr std::uint8_t kStateIdle = 0xF0;

struct ProgrammerChannel {
    SerialPort* port = nullptr;
    Gauge* gauge = nullptr;
    std::string portName;

    std::array<std::uint8_t, kChannelBufferSize> rxBuffer{};
    std::uint16_t rxCount = 0;
    std::array<std::uint8_t, kChannelBufferSize> rawFrame{};
    std::array<std::uint8_t, kChannelBufferSize> frameBuffer{};
    std::array<std::uint8_t, LinkFrame::MaxWireLength(kLargestCommandFrame)> txBuffer{};

    // Starts at 0, not kStateIdle, so a new channel does not compare as idle until that value is
    // stored.
    std::uint8_t state = 0;
    std::uint16_t replyCountdown = 0;
    bool identified = false;
    bool busy = false;
    bool timedGauge = false;
    bool chainedStep = false;
    bool upgrading = false;
    std::uint16_t blockIndex = 0;
    std::uint16_t blockEnd = 0;
    std::uint32_t okCount = 0;
    std::uint32_t ngCount = 0;
};

}  // namespace tavrel
