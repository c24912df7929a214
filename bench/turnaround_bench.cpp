// The host's turnaround in-process: eight simulated programmers on in-process lines run
// the automatic sequence of a 128 KB part, and every command the host writes in answer
// to a reply is timed from the moment the reply's bytes reached it.
//   turnaround_bench [ROUNDS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shell/chip_selection.h"
#include "headless_platform.h"
#include "shell/object_file_commands.h"
#include "engine/port_discovery.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "simulated_port.h"
#include "turnaround.h"

int main(int argc, char** argv) {
    using namespace tavrel;
    using namespace tavrel::bench;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

    // The process id keeps benches running at the same time from overwriting each other's image.
    const std::string image = "/tmp/turnaround_bench_" + std::to_string(::getpid()) + ".bin";
    {
        std::vector<char> bytes(128 * 1024);
        // The fixed seed gives the same image on every run, so results can be compared.
        std::mt19937 random(2026);
        for (char& b : bytes) b = static_cast<char>(random());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is opened below.
        std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    sim::SimulatedBench boxes{std::vector<sim::ProgrammerConfig>(kChannelCount)};
    TurnaroundLog log;
    // The platform keeps raw pointers to these ports. Holding them by unique_ptr keeps their
    // addresses fixed while the vector grows, and declaring them before the app means they are
    // destroyed after it.
    std::vector<std::unique_ptr<MeasuredPort>> ports;
    cli::HeadlessPlatform headless;
    Platform platform{headless.clock, headless.prompts, headless.random, headless.beep, boxes, headless.dialogs, {}};
    for (int i = 0; i < kChannelCount; ++i) {
        ports.push_back(std::make_unique<MeasuredPort>(boxes.port(static_cast<std::size_t>(i)), log));
        platform.ports[i] = ports.back().get();
    }
    auto app = std::make_unique<App>(platform);
    app->state.exeDirectory = "/tmp/";
    ApplyStartupDefaults(*app);
    ChoosePartNamed(*app, "SC32F52128LF1G");
    OpenObjectFile(*app, image, [&] { return BinOffsetForAddress(*app, app->chip.FlashStart); });
    std::remove(image.c_str());
    app->main.CheckBoxOpt.setChecked(false);
    ListProgrammerPorts(*app);
    app->state.channelCount = kChannelCount;
    SearchProgrammers(*app);
    // Stops as soon as every programmer is found; the limit of 100 steps keeps a failed search
    // from looping forever.
    for (int i = 0; i < 100 && app->state.programmersFound < kChannelCount; ++i) boxes.advance(1);
    if (app->state.programmersFound < kChannelCount) {
        std::fprintf(stderr, "turnaround_bench: found %d programmers\n", app->state.programmersFound);
        return 2;
    }

    int passed = 0;
    // Drops the samples taken during the search, so only the rounds are reported.
    log.clear();
    for (int round = 0; round < rounds; ++round) {
        app->RunCommand([&] { AutoSpdBtnClick(*app); });
        auto busy = [&] { return std::any_of(app->channels.begin(), app->channels.end(), [](auto& c) { return c.busy; }); };
        // The step limit ends a round that hangs; a channel still busy then is not counted as
        // passed below.
        for (int i = 0; i < 1'000'000 && busy(); ++i) boxes.advance(1);
        // Adds 1 for each channel that finished without a failed step: eight channels over 5
        // rounds must reach 40 for exit code 0.
        for (const ProgrammerChannel& channel : app->channels) passed += !channel.busy && !channel.lastStepFailed;
    }
    std::printf("in-process, %d channels x %d rounds: %d chips passed, %zu commands answering replies\n",
                kChannelCount, rounds, passed, log.size());
    // The 100th percentile lands on the last sorted sample, which is the maximum.
    std::printf("turnaround p50 %.1f us, p99 %.1f us, max %.1f us\n", log.percentileUs(50), log.percentileUs(99),
                log.percentileUs(100));
    return passed == kChannelCount * rounds ? 0 : 1;
}
