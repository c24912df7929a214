// The chip UID an automatic sequence reads after its chip passed, over simulated
// programmers through the real receive path and the desktop's records: the chip's one
// outcome and one row carry the UID, or the reason it could not be read.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "codec/status_codes.h"
#include "engine/chip_uid.h"
#include "station_session.h"

namespace tavrel::sim {
namespace {

constexpr std::size_t kResult = 4, kStatus = 5, kMessage = 6, kSerial = 11, kOutcome = 13, kChipUid = 22;

std::string UidText(const ChipUidBytes& uid) { return ChipUidText(uid); }

class ChipUidTest : public StationSession {
protected:
    // One box with the UID read ticked in the window's menu; `fault` set on the box first.
    void StartWithUidRead(const std::function<void(ProgrammerConfig&)>& fault = {}, const std::string& name = "line") {
        record = folder.file(name + ".csv");
        StartSession(1, record, "");
        if (fault) fault(box().config());
        app().main.ReadUidAfterAuto1.click();
        ASSERT_TRUE(app().state.readChipUidAfterAuto);
    }
    SimulatedProgrammer& box() { return host->bench.programmer(0); }
    // An automatic run to its end; a UID read that gets no answer times out meanwhile.
    void RunAuto() {
        app().main.AutoSpdBtn.click();
        host->pump();
        host->run(5200);
        host->pump();
    }
    std::vector<std::vector<std::string>> Rows() {
        std::vector<std::vector<std::string>> rows;
        const auto lines = Lines(testing::TempDir::read(record));
        for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(Fields(lines[i]));
        return rows;
    }
    // Where the panel's first line naming channel 1 with `text` is; -1 when none does.
    long LineOf(const std::string& text) const {
        const auto& lines = host->app->panel.lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("Channel 1: " + text) != std::string_view::npos) return static_cast<long>(i);
        return -1;
    }
    std::string record;
};

// The verdict's own line stays the chip's text; the UID line follows it, and the chip's
// serial number after that.
TEST_F(ChipUidTest, aPassingChipsRowNamesItsUidAndItsVerdictLineStaysItsText) {
    StartWithUidRead();
    RunAuto();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto& f = rows[0];
    ASSERT_EQ(f.size(), 24u);
    const ChipUidBytes uid = box().chip().uid;
    EXPECT_EQ(f[kResult], "OK");
    EXPECT_EQ(f[kOutcome], "passed");
    EXPECT_EQ(f[kMessage], "写Option/NVM Data操作成功！");
    EXPECT_EQ(f[kChipUid], UidText(uid));
    EXPECT_EQ(f[kChipUid].size(), 24u);
    const long verdict = LineOf("写Option/NVM Data操作成功！");
    ASSERT_GE(verdict, 0);
    EXPECT_EQ(LineOf(ChipUidLine(uid)), verdict + 1);
    EXPECT_EQ(LineOf("S/N " + f[kSerial]), verdict + 2);
    EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);
    EXPECT_EQ(app().totals.hostPassed, 1u);
    EXPECT_EQ(app().totals.hostFailed, 0u);
}

// A UID that cannot be read fails the chip with why: one verdict, one row, no UID in it,
// and no UID line on the panel.
TEST_F(ChipUidTest, aChipWhoseUidCannotBeReadFailsWithWhyInOneRow) {
    struct Case {
        const char* what;
        std::function<void(ProgrammerConfig&)> fault;
        std::string status;
        std::string outcome;
        std::string message;
    };
    const Case cases[] = {
        {"failing status", [](ProgrammerConfig& c) { c.faults.uidStatus = kStatusNoResponse; }, "11", "failed",
         "Chip UID not read: 芯片没有响应！"},
        {"short reply", [](ProgrammerConfig& c) { c.faults.uidBytes = 5; }, "42", "failed",
         "Chip UID not read: the reply carried 5 bytes instead of 12"},
        {"long reply", [](ProgrammerConfig& c) { c.faults.uidBytes = 20; }, "42", "failed",
         "Chip UID not read: the reply carried 20 bytes instead of 12"},
        {"bare success status", [](ProgrammerConfig& c) { c.faults.uidBytes = 0; }, "42", "failed",
         "Chip UID not read: the reply carried no UID"},
        {"no answer", [](ProgrammerConfig& c) { c.faults.uidSilent = true; }, "", "timed out",
         "Chip UID not read: no answer in time"},
    };
    for (const Case& c : cases) {
        StartWithUidRead(c.fault, c.what);
        RunAuto();
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u) << c.what;
        const auto& f = rows[0];
        ASSERT_EQ(f.size(), 24u) << c.what;
        EXPECT_EQ(f[kResult], "NG") << c.what;
        EXPECT_EQ(f[kStatus], c.status) << c.what;
        EXPECT_EQ(f[kOutcome], c.outcome) << c.what;
        EXPECT_EQ(f[kMessage], c.message) << c.what;
        EXPECT_EQ(f[kChipUid], "") << c.what;
        EXPECT_EQ(LineOf("UID="), -1) << c.what;
        EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Failed) << c.what;
        EXPECT_EQ(app().main.Gauges[0].reason(), c.message) << c.what;
        EXPECT_EQ(app().totals.hostPassed + app().totals.hostFailed, 1u) << c.what;
        EXPECT_EQ(app().totals.hostFailed, 1u) << c.what;
    }
}

// With new chips after each automatic run, each row names the chip it programmed, every
// chip blank and passing; without the UID read no row names one.
TEST_F(ChipUidTest, eachNewChipsRowNamesItsOwnUid) {
    StartWithUidRead([](ProgrammerConfig& c) { c.newChipAfterAuto = true; });
    const ChipUidBytes first = box().config().uid;
    RunAuto();
    RunAuto();
    app().main.ReadUidAfterAuto1.click();  // off again
    RunAuto();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][kChipUid], UidText(ChipUidOf(first, 0)));
    EXPECT_EQ(rows[1][kChipUid], UidText(ChipUidOf(first, 1)));
    EXPECT_EQ(rows[2][kChipUid], "");
    for (const auto& f : rows) EXPECT_EQ(f[kOutcome], "passed");
    EXPECT_EQ(box().chip().uid, ChipUidOf(first, 2));
    EXPECT_FALSE(PanelHas("芯片不为空！"));  // every chip came blank
}

// The window's chip ID read names the UID it read in its own row.
TEST_F(ChipUidTest, theChipIdReadsRowNamesTheUid) {
    record = folder.file("line.csv");
    StartSession(1, record, "");
    app().main.ReadMG32xxChipID1.click();
    host->pump();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], "read-id");
    EXPECT_EQ(rows[0][kChipUid], UidText(box().chip().uid));
}

}  // namespace
}  // namespace tavrel::sim
