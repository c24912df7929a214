#pragma once
// A started application over fakes, and the operator's usual first step: picking a part.

#include <gtest/gtest.h>

#include <memory>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "engine/reply_discipline.h"
#include "engine/supervision.h"
#include "fakes.h"
#include "shell/app.h"
#include "shell/startup.h"

namespace tavrel::testing {

class AppFixture : public ::testing::Test {
protected:
    AppFixture() : app(std::make_unique<App>(fakes.platform)) {
        FormShow(*app, {"/proc/self/tavrel200", {}, "/nonexistent"});
        fakes.prompts.shown.clear();  // the start-up firmware box
    }

    // Picks the part through the chip dialog as the operator does: the family list,
    // the entry, OK.
    void SelectPart(ChipFamily family, int index) {
        app->chip.Family = family;
        fakes.dialogs.scripts.push_back([index](Form& form) {
            auto& dialog = static_cast<TChipSelForm&>(form);
            dialog.ListBoxCP.setItemIndex(index);
            dialog.BitBtnOK.click();
        });
        app->main.DevButton.click();
    }

    void SelectPart(const std::string& name) {
        for (const FamilyInfo& family : AllFamilies())
            for (std::size_t i = 0; i < family.parts.size(); ++i)
                if (family.parts[i] == name) return SelectPart(family.family, static_cast<int>(i));
        FAIL() << "no part " << name;
    }

    // The channel's step waits for the reply to a command it has sent, as though written.
    void CommandInFlight(int ch) { app->channels[ch].watch.replyDue = true; }
    // The line stays quiet long enough for a waiting verdict, and a tick gives it.
    void QuietLine() {
        fakes.clock.monotonicUs += 100'000;
        SuperviseChannels(*app);
    }

    const PanelLines& lines() const { return app->panel.lines(); }
    std::string lastLine() const { return lines().empty() ? std::string() : std::string(lines().back()); }

    FakePlatform fakes;
    std::unique_ptr<App> app;
};

}  // namespace tavrel::testing
