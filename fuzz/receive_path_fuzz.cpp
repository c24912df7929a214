// Any byte stream from a programmer, cut into data events at points the input chooses,
// arriving on a searching channel or on an identified one waiting in any state. Input:
//   state choice, channel and flags, part, answers (u16), cutting, timer ticks,
//   parameter (u16), then the stream.
// Flags: bit 3 chained step, bit 4 NVM write, bit 5 option write, bit 6 the next event
// arrives while a question is open, bit 7 it arrives on the next channel instead.
// Timer ticks: bit 7 the channel's writes fail once its step has started, bits 0-6 times
// eight ticks after the stream.

#include <array>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "engine/firmware_upgrade.h"
#include "engine/operations.h"
#include "engine/receive_path.h"
#include "engine/supervision.h"
#include "station_fuzz.h"

namespace {

using namespace tavrel;

constexpr int kSearching = -1;
constexpr std::array<int, 17> kStates = {
    kSearching,       kStateIdle,       kStateConfigDownload, kStateMainDownload, kStateNvmDownload,
    kStateBlankCheck, kStateErase,      kStateProgram,        kStateNvmWrite,     kStateVerify,
    kStateNvmVerify,  kStateOptionWrite, kStateReadMain,      kStateReadOption,   kStateReadChipId,
    kStateReadMemory, kStateFirmwareUpgrade,
};

// The stream in events whose lengths come from a small generator seeded by the input.
class Events {
public:
    Events(std::string_view stream, std::uint8_t cutting) : stream_(stream), seed_(cutting >> 3 | 0x100) {
        static constexpr std::size_t kLongest[] = {1, 2, 3, 8, 64, 512, 4096, 1 << 20};
        longest_ = kLongest[cutting & 7];
    }
    bool Deliver(testing::FakeSerialPort& port) {
        if (at_ >= stream_.size()) return false;
        seed_ ^= seed_ << 7;
        seed_ ^= seed_ >> 9;
        const std::size_t length = std::min<std::size_t>(1 + seed_ % longest_, stream_.size() - at_);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream_.data() + at_);
        at_ += length;
        if (port.listener) port.listener->onPortData(bytes, length);
        return true;
    }

private:
    std::string_view stream_;
    std::size_t at_ = 0;
    std::uint32_t seed_;
    std::size_t longest_;
};

void StartState(Station& station, int ch, int state, std::uint8_t flags) {
    ProgrammerChannel& channel = station.channels[ch];
    if (state == kSearching) return;
    channel.identified = true;
    channel.chainedStep = (flags & 0x08) != 0;
    switch (state) {
    case kStateIdle: channel.state = kStateIdle; break;
    case kStateConfigDownload: StartDownload(station, ch); break;
    case kStateMainDownload: StartMainDownload(station, ch); break;
    case kStateNvmDownload: StartNvmDownload(station, ch); break;
    case kStateBlankCheck:
        if (channel.chainedStep) StartAutoSequence(station, ch);
        else StartBlankCheck(station, ch);
        break;
    case kStateErase: StartErase(station, ch, "erase"); break;
    case kStateProgram: StartProgram(station, ch, "program"); break;
    case kStateNvmWrite: StartNvmWrite(station, ch); break;
    case kStateVerify: StartVerify(station, ch); break;
    case kStateNvmVerify: StartNvmVerify(station, ch); break;
    case kStateOptionWrite: StartOptionWrite(station, ch); break;
    case kStateReadMain: StartReadMain(station, ch); break;
    case kStateFirmwareUpgrade: StartFirmwareUpgrade(station, ch); break;
    default:  // the read commands without a starter of their own: set up as they do
        channel.state = static_cast<std::uint8_t>(state);
        BeginChannelOperation(station, ch, 1000, station.chip.FlashKB);
        break;
    }
    channel.chainedStep = (flags & 0x08) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const int state = kStates[in.Byte() % kStates.size()];
    const std::uint8_t flags = in.Byte();
    const std::uint8_t part = in.Byte();
    const std::uint16_t answers = in.U16();
    const std::uint8_t cutting = in.Byte();
    const std::uint8_t ticks = in.Byte();
    const std::uint16_t parameter = in.U16();
    Events events(in.Rest(), cutting);

    fuzz::FuzzStation& fuzzStation = fuzz::FuzzStation::Fresh();
    Station& station = fuzzStation.station();
    testing::FakePlatform& fakes = fuzzStation.fakes;
    const int ch = flags & 7;
    const int other = (ch + 1) % kChannelCount;
    fuzzStation.ChoosePartByNumber(part);
    station.state.fileLoaded = true;
    station.settings.nvmWrite = (flags & 0x10) != 0;
    station.settings.optionWrite = (flags & 0x20) != 0 ? 1 : 0;
    station.readAddress.readLength = parameter % 4097;
    station.state.firmwareFileValid = true;  // an all-zero image
    station.firmware.version = "V1.00";
    station.firmware.endAddress = parameter;
    for (int i : {ch, other}) {
        fakes.ports[i].open("fuzz" + std::to_string(i));
        station.channels[i].portName = "fuzz" + std::to_string(i);
    }
    // Every step ends exactly once, and only by its verdict. (A searching channel may
    // start an upgrade by itself from an identity reply; it is left out.)
    std::array<bool, kChannelCount> running{};
    const bool watched = state != kSearching;
    fuzzStation.onChipEnded = [&running, watched](const ChipOutcome& outcome) {
        if (outcome.standalone()) return;  // a box's own chip ends no step of the host's
        const int c = outcome.channel;
        if (watched) fuzz::Require(running[c], "a step ends once");
        running[c] = false;
    };
    StartState(station, ch, state, flags);
    running[ch] = station.channels[ch].busy;
    fakes.ports[ch].failWrites = (ticks & 0x80) != 0;

    fuzz::ScriptAnswers(fakes.prompts, answers);
    int depth = 0;
    if (flags & 0x40) {
        testing::FakeSerialPort& port = fakes.ports[(flags & 0x80) ? other : ch];
        fakes.prompts.whileAsking = [&] {
            if (depth > 2) return;
            ++depth;
            events.Deliver(port);
            --depth;
        };
    }
    while (events.Deliver(fakes.ports[ch])) {
    }
    // Each tick 10 ms later, so that verdicts waiting for a quiet line are given too.
    for (int tick = 0; tick < (ticks & 0x7F) * 8; ++tick) {
        fakes.clock.monotonicUs += 10'000;
        SuperviseChannels(station);
    }

    for (int c = 0; c < kChannelCount && watched; ++c)
        fuzz::Require(station.channels[c].busy == running[c], "a step stops running only with its verdict");
    for (const ProgrammerChannel& channel : station.channels) {
        fuzz::Require(!channel.awaitingOperator, "no channel waits on a question that is closed");
        fuzz::Require(channel.rxCount <= channel.rxBuffer.size(), "received bytes fit their buffer");
    }
    return 0;
}
