// Any bytes as the programmers' firmware file. Input: a mode byte, then the file. Mode
// bit 0 first mends the file's length and checksum to what its own header asks for, so
// the unscrambling is reached; bit 1 also loads the file into a started application and,
// when it is valid, runs a whole upgrade of one programmer with it.

#include <cstdint>
#include <memory>
#include <string>

#include "codec/firmware_file.h"
#include "engine/firmware_upgrade.h"
#include "fuzz_input.h"
#include "station_fuzz.h"
#include "wire.h"

namespace {

using namespace tavrel;

constexpr std::size_t kHeaderKeyAt = 15;
constexpr std::size_t kBodyLengthAt = 23;
constexpr std::size_t kBodyAt = 3315;
constexpr std::size_t kTrailerSize = 876;

std::string WithLengthAndChecksumMended(std::string bytes) {
    if (bytes.size() < kBodyAt) return bytes;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint16_t bodyLength = ReadU16(raw + kBodyLengthAt) ^ ReadU16(raw + kHeaderKeyAt);
    const std::size_t storedBody = (static_cast<std::size_t>(bodyLength) + 15) / 16 * 16;
    const std::size_t checksumAt = kBodyAt + storedBody + kTrailerSize;
    bytes.resize(checksumAt + 4, '\0');
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < checksumAt; ++i) sum += static_cast<std::uint8_t>(bytes[i]);
    for (int i = 0; i < 4; ++i) bytes[checksumAt + i] = static_cast<char>(sum >> (8 * i));
    return bytes;
}

void RunUpgrade(Station& station, testing::FakeSerialPort& port) {
    StartFirmwareUpgrade(station, 0);
    const testing::Bytes done = testing::Wire(testing::StatusReply(0));
    // One reply per block; a few more than blocks exist must change nothing.
    for (int reply = 0; reply < station.firmware.BlockCount() + 2; ++reply) {
        if (!port.listener) break;
        port.listener->onPortData(done.data(), done.size());
    }
    fuzz::Require(!station.channels[0].busy && !station.channels[0].upgrading, "an upgrade ends after its last block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::Require;
    fuzz::FuzzInput in(data, size);
    const std::uint8_t mode = in.Byte();
    std::string bytes(in.Rest());
    if (mode & 1) bytes = WithLengthAndChecksumMended(std::move(bytes));

    auto firmware = std::make_unique<FirmwareImage>();
    const bool valid = ParseFirmwareFile(bytes, *firmware);
    if (valid) {
        Require(firmware->version.empty() || (firmware->version[0] == 'V' && firmware->version.size() <= 8),
                "a version is empty or a V and at most 8 characters");
        Require(firmware->BlockCount() >= 1, "a firmware has a block");
    }
    if (!(mode & 2)) return 0;

    fuzz::FuzzStation& fuzzStation = fuzz::FuzzStation::Fresh();
    Station& station = fuzzStation.station();
    LoadFirmwareFile(station, fuzz::ScratchFile(kFirmwareFileName, bytes));
    Require(station.state.firmwareFileValid == valid, "loading and parsing agree");
    if (!valid) return 0;
    fuzzStation.fakes.ports[0].open("fuzz0");
    station.channels[0].identified = true;
    RunUpgrade(station, fuzzStation.fakes.ports[0]);
    return 0;
}
