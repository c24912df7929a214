#pragma once
// Shared pieces of the fuzz targets: the input read as choices then payload, a started
// application over the test fakes (no I/O, no waiting), and a per-process scratch folder
// for the readers that only take a path.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "chips/catalogue.h"
#include "chips/chip_selection.h"
#include "fakes.h"
#include "shell/app.h"
#include "shell/startup.h"

namespace tavrel::fuzz {

// Choices are taken from the front of the input; whatever is left is the payload. A
// short input reads as zeros, so every input is a valid one.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t U16() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }
    std::uint32_t U32() {
        const std::uint32_t low = U16();
        return low | static_cast<std::uint32_t>(U16()) << 16;
    }
    std::string_view Rest() {
        const std::string_view rest(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
        at_ = size_;
        return rest;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A property every input must keep; a broken one ends the run as a finding.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// The operator's answers as bits: bit i answers the i-th question (1: Ok/Yes, 0: Abort);
// past the pattern every question is answered by its default (Ok/Yes).
inline void ScriptAnswers(testing::FakePrompts& prompts, std::uint16_t pattern, int count = 16) {
    prompts.answers.clear();
    for (int i = 0; i < count; ++i) {
        const bool goOn = (pattern >> i) & 1;
        prompts.answers.push_back(goOn ? PromptAnswer::Ok : PromptAnswer::Abort);
    }
}

// A folder of this process alone, made once and removed at exit. In memory where the
// machine has it: the log configuration is written with fsync on every run.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path parent = fs::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
        static const fs::path path = parent / ("tavrel-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        });
        return path.string() + "/";
    }();
    return folder;
}

// Writes the bytes as a file in the scratch folder, replacing the last run's copy.
inline std::string ScratchFile(const std::string& name, std::string_view bytes) {
    const std::string path = ScratchFolder() + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!file || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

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

    // A part of the catalogue by a chosen number, as the chip dialog picks it.
    void ChoosePartByNumber(std::uint8_t number) {
        const auto families = AllFamilies();
        const FamilyInfo& family = families[number % families.size()];
        app_->chip.Family = family.family;
        ChoosePart(*app_, family.family, static_cast<int>((number / families.size()) % family.parts.size()));
    }

    testing::FakePlatform fakes;

private:
    static void* Memory() {
        static void* const memory = std::aligned_alloc(alignof(App), (sizeof(App) + alignof(App) - 1) / alignof(App) * alignof(App));
        return memory;
    }
    App* app_ = nullptr;
};

}  // namespace tavrel::fuzz
