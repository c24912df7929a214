#pragma once
// The host application over a bench of simulated programmers, in place of its eight
// port components; everything runs in-process and in step with the test.

#include <memory>

#include "fakes.h"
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
    }
    testing::FakePlatform fakes;
    SimulatedBench bench;
    std::unique_ptr<Platform> platformStorage;
    std::unique_ptr<App> app;
};

}  // namespace tavrel::sim
