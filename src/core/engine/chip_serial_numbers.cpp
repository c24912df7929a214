/*
 * Gives a chip at most one serial number per command and carries it through programming and
 * verify. Taking a number fixes its value, offset and byte order in the channel; placing and
 * expecting then work from that copy, block by block. When no number was taken, the verify instead
 * accepts the chip's bytes at the serial address and learns the number from them. The channel's
 * serialNumberWritten flag chooses between these two ways.
 */
#include "engine/chip_serial_numbers.h"

#include "chips/serial_numbers.h"
#include "codec/command_frames.h"
#include "codec/status_codes.h"
#include "engine/station.h"
#include "engine/status_report.h"

namespace tavrel {
namespace {

constexpr std::uint8_t kSnBigEndianBit = 0x20;  // in the settings' snFlags

bool BigEndian(const Station& station) { return (station.settings.snFlags & kSnBigEndianBit) != 0; }

// Calls place(i, position in the block) for each byte of the number that lies in the block;
// a number may straddle two blocks.
template <typename Place>
void ForSerialBytesIn(std::uint32_t offset, std::uint16_t blockIndex, Place place) {
    const std::uint64_t blockStart = std::uint64_t{blockIndex} * 1024;
    for (std::size_t i = 0; i < kSerialNumberBytes; ++i) {
        // Summed in 64 bits so an offset near the top of the 32-bit range cannot wrap round into
        // block 0. For a number at offset 1022, byte 2 is at 1024, which is position 0 of block 1.
        const std::uint64_t at = std::uint64_t{offset} + i;
        if (at >= blockStart && at < blockStart + kBlockBytes) place(i, static_cast<std::size_t>(at - blockStart));
    }
}

void RefuseSerialNumber(Station& station, int ch, const std::string& why) {
    ReportStatus(station, ch, kStatusSerialNumberError, "No serial number for this chip, nothing written: " + why);
}

}  // namespace

bool HostWritesSerialNumbers(const Station& station) { return station.settings.snEnabled != 0; }

bool TakeChipSerialNumber(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    // The flag makes a repeated call harmless: a chip that has its number does not draw a second
    // one from the source.
    if (!HostWritesSerialNumbers(station) || channel.serialNumberWritten) return true;
    // The settings are checked before the source is asked, so unusable ones do not use up a
    // number.
    if (const std::string why = SerialNumberSettingsProblem(station.chip, station.settings.snAddress, station.settings.snIncrement);
        !why.empty()) {
        RefuseSerialNumber(station, ch, why);
        return false;
    }
    if (!station.serialNumbers) {
        RefuseSerialNumber(station, ch, "no source of serial numbers");
        return false;
    }
    const SerialNumberGrant grant = station.serialNumbers->take(ch);
    if (!grant.number) {
        RefuseSerialNumber(station, ch, grant.refusal);
        return false;
    }
    channel.serialNumber = grant.number;
    // Set when the number is taken, before any block carrying it has gone out.
    channel.serialNumberWritten = true;
    // Dereferenced without a test, relying on the settings check above having accepted this same
    // address.
    channel.serialOffset = *SerialNumberOffset(station.chip, station.settings.snAddress);
    channel.serialBigEndian = BigEndian(station);
    return true;
}

// A chip that took a number gets it where and as it was taken, also when the window's
// controls changed since.
void PlaceSerialNumber(const Station& station, int ch, std::uint16_t blockIndex, std::uint8_t* data) {
    const ProgrammerChannel& channel = station.channels[ch];
    // Without a number the block stays the image's, so this can be called for every block.
    if (!channel.serialNumberWritten || !channel.serialNumber) return;
    const auto bytes = SerialNumberBytes(*channel.serialNumber, channel.serialBigEndian);
    ForSerialBytesIn(channel.serialOffset, blockIndex, [&](std::size_t i, std::size_t at) { data[at] = bytes[i]; });
}

void ExpectSerialNumber(Station& station, int ch, std::uint16_t blockIndex, std::uint8_t* expected, const std::uint8_t* chip) {
    ProgrammerChannel& channel = station.channels[ch];
    // The image's block gets the same bytes as when programming, so a chip holding another number
    // will not match.
    if (channel.serialNumberWritten) return PlaceSerialNumber(station, ch, blockIndex, expected);
    if (!HostWritesSerialNumbers(station)) return;
    const auto offset = SerialNumberOffset(station.chip, station.settings.snAddress);
    if (!offset) return;
    ForSerialBytesIn(*offset, blockIndex, [&](std::size_t i, std::size_t at) {
        // Copying the chip's byte into the expected block makes the comparison pass at the serial
        // address, whatever number is there.
        expected[at] = chip[at];
        channel.serialBytesRead[i] = chip[at];
        // The number is put together at its last byte. If it straddles two blocks, the earlier
        // bytes wait in the channel, so the lower block has to be verified first.
        if (i == kSerialNumberBytes - 1) channel.serialNumber = SerialNumberFromBytes(channel.serialBytesRead, BigEndian(station));
    });
}

}  // namespace tavrel
