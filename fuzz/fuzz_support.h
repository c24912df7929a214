#pragma once
// A started application over the test fakes (no I/O, no waiting), for the targets that
// need its forms.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fakes.h"
#include "fuzz_input.h"
#include "shell/chip_selection.h"
#include "shell/app.h"
#include "shell/startup.h"

namespace tavrel::fuzz {

// A fresh application per run, started as the program starts (its folder is the scratch
// folder, no firmware file, no ports), so no state is carried from one input to the next.
// It is built in one block of memory kept for the whole process and zeroed before each
// construction: mapping and faulting in its several MiB anew cost more than a run.
class FuzzApp {
public:
    FuzzApp() {
        std::memset(Memory(), 0, sizeof(App));
        app_ = ::new (Memory()) App(fakes.platform);
        FormShow(*app_, {ScratchFolder() + "tavrel200", {}, ScratchFolder() + "no-firmware"});
    }
    ~FuzzApp() { app_->~App(); }
    FuzzApp(const FuzzApp&) = delete;
    FuzzApp& operator=(const FuzzApp&) = delete;

    App& app() { return *app_; }

    testing::FakePlatform fakes;

private:
    static void* Memory() {
        static void* const memory = std::aligned_alloc(alignof(App), (sizeof(App) + alignof(App) - 1) / alignof(App) * alignof(App));
        return memory;
    }
    App* app_ = nullptr;
};

}  // namespace tavrel::fuzz
