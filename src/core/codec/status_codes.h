#pragma once
// The programmers' status codes (the status byte of a reply and of a progress report)
// and the steps their progress reports name. The host adds codes of its own in the same
// byte space for faults it finds on the line.

#include <cstdint>

namespace tavrel {

// Success: a plain pass, or the acknowledgement some programmers send instead.
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusAcknowledged = 6;
// The status of a chip a programmer passed by itself, in its completion report.
inline constexpr std::uint8_t kStatusChipPassed = kStatusAcknowledged;

// Failures.
inline constexpr std::uint8_t kStatusNotErased = 4;
inline constexpr std::uint8_t kStatusNoResponse = 11;
inline constexpr std::uint8_t kStatusWriteProtected = 16;
inline constexpr std::uint8_t kStatusReadProtected = 19;
inline constexpr std::uint8_t kStatusNotBlank = 21;
inline constexpr std::uint8_t kStatusBadChecksum = 35;
inline constexpr std::uint8_t kStatusUnknownCommand = 37;
inline constexpr std::uint8_t kStatusBadPacket = 42;
inline constexpr std::uint8_t kStatusFlashError = 44;
inline constexpr std::uint8_t kStatusNvmWriteError = 45;
inline constexpr std::uint8_t kStatusVerifyMismatch = 49;
inline constexpr std::uint8_t kStatusChipChecksumWrong = 52;
inline constexpr std::uint8_t kStatusWrongChipType = 54;
inline constexpr std::uint8_t kStatusWrongChipMaker = 56;
inline constexpr std::uint8_t kStatusCommandTimeout = 64;
inline constexpr std::uint8_t kStatusCommandError = 69;
inline constexpr std::uint8_t kStatusSerialNumberError = 71;
inline constexpr std::uint8_t kStatusOptionWriteError = 79;
inline constexpr std::uint8_t kStatusFlashSizeMismatch = 81;
inline constexpr std::uint8_t kStatusOutOfRange = 85;
inline constexpr std::uint8_t kStatusIllegalOperation = 90;  // the chip may be protected
inline constexpr std::uint8_t kStatusInterfaceError = 96;
// The host's own result when the serial line fails during a step ("串口通讯错误！").
inline constexpr std::uint8_t kStatusSerialError = 224;

constexpr bool StatusIsSuccess(std::uint8_t status) {
    return status == kStatusOk || status == kStatusAcknowledged;
}

// A protected chip refuses the blank check with one of these.
constexpr bool StatusIsProtection(std::uint8_t status) {
    return status == kStatusWriteProtected || status == kStatusReadProtected || status == kStatusIllegalOperation;
}

// Steps of the progress reports.
inline constexpr std::uint8_t kStepInitInterface = 0x10;
inline constexpr std::uint8_t kStepBlankCheck = 0x20;
inline constexpr std::uint8_t kStepErase = 0x30;
inline constexpr std::uint8_t kStepProgramMain = 0x40;
inline constexpr std::uint8_t kStepProgramNvm = 0x50;
inline constexpr std::uint8_t kStepVerifyMain = 0x70;
inline constexpr std::uint8_t kStepVerifyNvm = 0x80;
inline constexpr std::uint8_t kStepOptionBytes = 0xA0;
// The completion report of a chip a programmer ran by itself.
inline constexpr std::uint8_t kStepCompleted = 0xF0;

}  // namespace tavrel
