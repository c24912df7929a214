#pragma once
// The host application over a bench of simulated programmers, in place of its eight
// port components; everything runs in-process and in step with the test.

#include <memory>

#include "fakes.h"
#include "engine/supervision.h"
#include "shell/app.h"
#include "simulated_port.h"

namespace tavrel::sim {

struct HostOnBench {
    explicit HostOnBench(std::vector<ProgrammerConfig> boxes) : bench(std::move(boxes)) {
        Platform platform{fakes.clock, fakes.prompts, fakes.random, fakes.beep, bench, fakes.dialogs, {}};
        for (std::size_t i = 0; i < kChannelCount; ++i)
            platform.ports[i] = i < bench.size() ? static_cast<SerialPort*>(&bench.port(i)) : &fakes.ports[i];
        platformStorage = std::make_unique<Platform>(platform);
        app = std::make_unique<App>(*platformStorage);
        app->state.channelCount = 8;
        // The host's time is the bench's: what the boxes send late comes late to the host.
        fakes.clock.monotonicSource = [this] { return bench.now() * 1000; };
    }
    // Moves the bench on in supervision ticks of 10 ms, each delivered to the host.
    void run(std::uint64_t milliseconds);
    testing::FakePlatform fakes;
    SimulatedBench bench;
    std::unique_ptr<Platform> platformStorage;
    std::unique_ptr<App> app;
};

inline void HostOnBench::run(std::uint64_t milliseconds) {
    for (std::uint64_t t = 0; t < milliseconds; t += 10) {
        bench.advance(10);
        Timer1Timer(*app);
    }
}

}  // namespace tavrel::sim
