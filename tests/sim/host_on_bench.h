#pragma once
// The host application over a bench of simulated programmers, in place of its eight
// port components; everything runs in-process and in step with the test.

#include <algorithm>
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
        fakes.clock.monotonicSource = [this] { return bench.now() * 1000 + hostAheadUs; };
    }
    // Delivers what the boxes have made due, then lets the host's time alone run on, in
    // supervision ticks, while a verdict waits for a quiet line: the boxes' time stands
    // still, so nothing they would send later comes meanwhile.
    std::size_t pump();
    // Moves the bench on in supervision ticks of 10 ms, each delivered to the host.
    void run(std::uint64_t milliseconds);
    testing::FakePlatform fakes;
    SimulatedBench bench;
    std::unique_ptr<Platform> platformStorage;
    std::unique_ptr<App> app;
    std::uint64_t hostAheadUs = 0;  // how far the host's time has run ahead of the boxes'
};

inline std::size_t HostOnBench::pump() {
    std::size_t events = bench.pump();
    for (int tick = 0; tick < 100; ++tick) {
        const bool waiting = std::any_of(app->channels.begin(), app->channels.end(),
                                         [](const ProgrammerChannel& c) { return c.busy && c.watch.verdictWhenQuiet; });
        if (!waiting) break;
        hostAheadUs += 10'000;
        SuperviseChannels(*app);
        events += bench.pump();
    }
    return events;
}

inline void HostOnBench::run(std::uint64_t milliseconds) {
    for (std::uint64_t t = 0; t < milliseconds; t += 10) {
        bench.advance(std::min<std::uint64_t>(10, milliseconds - t));
        SuperviseChannels(*app);
    }
}

}  // namespace tavrel::sim
