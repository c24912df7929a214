#pragma once
// The programmer's reading of the host's payload structures: the 64-byte settings block
// and the 512-byte stand-alone record, and the cutting of 0xC0-delimited frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "codec/command_frames.h"

namespace tavrel::sim {

struct SettingsView {
    std::uint8_t modelCode = 0;
    std::uint8_t familyCode = 0;
    std::uint8_t catalogIndex = 0;
    std::uint8_t autoDetect = 0;
    std::uint32_t flashBytes = 0;
    std::uint16_t flashKB = 0;
    std::uint16_t pageCount = 0;
    std::uint16_t pageSize = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t nvmStart = 0;
    std::uint8_t snFlags = 0;
    std::uint32_t flashStart = 0;
    std::uint8_t optionLength = 0;

    static SettingsView Read(const std::uint8_t* block);
};

struct OfflineRecordView {
    static constexpr std::uint8_t kSnBigEndian = 0x20;  // in the settings' snFlags

    std::array<std::uint8_t, kOfflineRecordSize> bytes{};
    SettingsView settings;
    bool snEnabled = false;
    std::uint8_t snSize = 4;
    std::uint16_t snIncrement = 0;
    std::uint32_t snAddress = 0;
    std::uint32_t snValue = 0;
    bool countLimitOn = false;
    std::uint32_t countLimit = 0;
    std::uint16_t flashAcc = 0;
    std::uint32_t fileChecksum = 0;
    std::string chipName;
    std::string product;

    const std::uint8_t* optionBytes() const { return bytes.data() + 112; }
    bool snBigEndian() const { return (settings.snFlags & kSnBigEndian) != 0; }

    // None unless the record starts "ZWLP" and its CRC and byte sum hold.
    static std::optional<OfflineRecordView> Read(const std::uint8_t* record);
};

// Cuts frames out of a byte stream as both ends do: bytes before an opening 0xC0 are
// skipped, a run of 0xC0 opens once, and the frame ends at the next 0xC0.
class FrameCutter {
public:
    void append(const std::uint8_t* bytes, std::size_t count);
    // The next complete raw frame, delimiters included; false when none is complete.
    bool next(std::vector<std::uint8_t>& raw);

private:
    // Longest stretch kept while no frame closes: twice the largest command plus slack.
    static constexpr std::size_t kMaxPending = 64 * 1024;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace tavrel::sim
