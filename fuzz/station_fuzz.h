#pragma once
// The engine's own Station over the test fakes, for the targets that drive the channels.
// Its images make it several MiB, so it is built once per process; each run puts back
// what a run can change, so runs stay deterministic. It hears the engine's reports
// itself: the shell's duties (serial numbers, views, dumps) have no place here.

#include <cstdint>
#include <functional>
#include <string>

#include "chips/catalogue.h"
#include "chips/family_profile.h"
#include "engine/chip_outcome.h"
#include "engine/engine_reports.h"
#include "engine/firmware_upgrade.h"
#include "engine/operations.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"
#include "engine/station.h"
#include "fakes.h"

namespace tavrel::fuzz {

// The operator's answers as bits: bit i answers the i-th question (1: Ok/Yes, 0: Abort);
// past the pattern every question is answered by its default (Ok/Yes).
inline void ScriptAnswers(testing::FakePrompts& prompts, std::uint16_t pattern, int count = 16) {
    prompts.answers.clear();
    for (int i = 0; i < count; ++i) {
        const bool goOn = (pattern >> i) & 1;
        prompts.answers.push_back(goOn ? PromptAnswer::Ok : PromptAnswer::Abort);
    }
}


class FuzzStation final : public EngineReports {
public:
    // The one station of the process, put back to its start for this run.
    static FuzzStation& Fresh() {
        static FuzzStation* const instance = new FuzzStation;  // never destroyed: it outlives every run
        instance->Reset();
        return *instance;
    }

    Station& station() { return station_; }
    testing::FakePlatform fakes;
    // A chip's work ended on a channel.
    std::function<void(const ChipOutcome& outcome)> onChipEnded;

    // A part of the catalogue by a chosen number, confirmed and completed by its family's
    // row, as the chip dialog leaves the station.
    void ChoosePartByNumber(std::uint8_t number) {
        const auto families = AllFamilies();
        const FamilyInfo& family = families[number % families.size()];
        station_.chip.Family = family.family;
        ConfirmPart(station_.chip, station_.state.chipSelected, family.family,
                    static_cast<int>((number / families.size()) % family.parts.size()));
        ApplyProfileToChip(ProfileOf(family.family), station_.chip, station_.settings, station_.images);
        station_.recordChipName = station_.chip.PartName;
    }

    void chipEnded(const ChipOutcome& outcome) override {
        if (onChipEnded) onChipEnded(outcome);
    }
    void mainFlashTakenOver(int /*channel*/) override { mainFlashTaken_ = true; }

private:
    FuzzStation() : station_(fakes.platform) {
        station_.reportTo(*this);
    }

    void ResetFakes() {
        testing::FakePrompts& prompts = fakes.prompts;
        prompts.shown.clear();
        prompts.answers.clear();
        prompts.fileChoices.clear();
        prompts.whileAsking = nullptr;
        fakes.dialogs.shown.clear();
        fakes.dialogs.scripts.clear();
        fakes.random.state = testing::FakeRandom{}.state;
        fakes.beep.count = 0;
        fakes.portLister.ports.clear();
        for (testing::FakeSerialPort& port : fakes.ports) {
            port.openedName.clear();
            port.opened = port.failOpen = port.failWrites = false;
            port.written.clear();
        }
    }

    void Reset() {
        ResetFakes();
        onChipEnded = nullptr;
        Station& s = station_;
        static const ProgrammerChannel kFreshChannel;
        for (ProgrammerChannel& channel : s.channels) channel = kFreshChannel;  // the bar keeps its watcher
        s.BindChannelPorts();
        s.state = AppState{};
        s.state.channelCount = 4;  // as the start-up leaves it when it finds no ports
        s.chip = TargetChip{};
        s.settings = ProgrammingSettings{};
        s.loadedFile = LoadedFile{};
        s.checksums = ChipChecksums{};
        s.readAddress = ReadAddressSettings{};
        s.projectWords = {};
        s.projectReservedFlag = false;
        s.totals = Totals{};
        s.firmware.version.clear();
        s.firmware.endAddress = 0;
        s.firmware.image.fill(0);
        s.panel.Clear();
        s.recordChipName.clear();
        s.recordProductName.clear();
        s.ports.clear();
        s.images.MainFlashReadBack.clear();
        s.images.NvmImage.fill(0);
        s.images.OptionImage.fill(0);
        // A whole read of the main flash is the one thing that writes it.
        if (mainFlashTaken_) s.images.MainFlashImage.fill(0);
        mainFlashTaken_ = false;
    }

    Station station_;
    bool mainFlashTaken_ = false;
};

}  // namespace tavrel::fuzz
