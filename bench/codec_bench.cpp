// Frame codec figures: the work per block on the protocol path, against the time the
// 1,000,000-baud line needs for the same block (11 bits per byte).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codec/frame_codec.h"
#include "engine/programmer_channel.h"

namespace {

using namespace tavrel;

// Times the frame checksum, the escaping of a command frame and its decoding, each on
// pseudo-random bytes. The generator has a fixed seed, so the bytes, and with them the escapes
// needed, are the same on each run. The two frame benchmarks also report how long the line needs
// for the escaped frame.
std::vector<std::uint8_t> RandomBlock(std::size_t n) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> block(n);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    return block;
}

double LineSeconds(std::size_t wireBytes) { return wireBytes * 11.0 / 1'000'000.0; }

void BM_FrameCrc4096(benchmark::State& state) {
    const auto block = RandomBlock(4096);
    // The last two arguments bound the range, which is counted below as 4096 bytes.
    for (auto _ : state) benchmark::DoNotOptimize(FrameCrc(block.data(), 0, 4095));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_FrameCrc4096);

void BM_EscapeFrame4170(benchmark::State& state) {
    const auto frame = RandomBlock(kLargestCommandFrame);
    // Sized for the longest escaped form, as escaping can lengthen a frame.
    std::vector<std::uint8_t> wire(LinkFrame::MaxWireLength(frame.size()));
    std::size_t wireLength = 0;
    for (auto _ : state) {
        wireLength = EscapeFrame(frame.data(), frame.size(), wire.data());
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
    // In microseconds: 5,000 wire bytes would give 55,000.
    state.counters["line_us"] = LineSeconds(wireLength) * 1e6;
}
BENCHMARK(BM_EscapeFrame4170);

void BM_DecodeFrame4170(benchmark::State& state) {
    const auto frame = RandomBlock(kLargestCommandFrame);
    std::vector<std::uint8_t> wire(LinkFrame::MaxWireLength(frame.size()));
    // Cut to the length EscapeFrame returned, so the decoder is not handed the unused tail.
    wire.resize(EscapeFrame(frame.data(), frame.size(), wire.data()));
    std::vector<std::uint8_t> out(wire.size());
    for (auto _ : state) {
        std::size_t outLength = 0;
        benchmark::DoNotOptimize(DecodeFrame(wire, out, outLength));
        benchmark::DoNotOptimize(outLength);
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
    state.counters["line_us"] = LineSeconds(wire.size()) * 1e6;
}
BENCHMARK(BM_DecodeFrame4170);

}  // namespace
