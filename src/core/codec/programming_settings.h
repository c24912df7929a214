#pragma once
#include <cstdint>

namespace tavrel {

// The settings gathered from the main window before every command and sent to the
// programmers with every download.
struct ProgrammingSettings {
    std::uint8_t snFlags = 0;
    std::uint8_t interfaceFlags = 0;
    std::uint8_t powerFlags = 0;
    std::uint8_t memoryFlags = 0;
    std::uint8_t checkFlags = 0;
    std::uint8_t powerUpTime = 0;
    std::uint8_t powerDownTime = 0;
    std::uint8_t chipInTime = 0;
    std::uint8_t chipOutTime = 0;
    std::uint8_t autoDetect = 0;
    std::uint16_t runTime = 0;
    std::uint8_t countLimitOn = 0;
    std::uint32_t countLimit = 0;
    std::uint8_t snEnabled = 0;
    std::uint8_t snSize = 4;
    std::uint16_t snIncrement = 0;
    std::uint32_t snAddress = 0;
    std::uint32_t snValue = 0;
    std::uint8_t nvmWrite = 0;
    std::uint8_t optionWrite = 0;
};

}  // namespace tavrel
