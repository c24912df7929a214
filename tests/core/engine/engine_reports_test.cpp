// What the engine reports reaches the window, the production observers and the follower
// once each and in that order, and the engine's own copies of window state (the port
// list, the record's two texts) never drift from what the window shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "codec/command_frames.h"
#include "codec/protocol_codes.h"
#include "engine/command_sending.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"
#include "shell/commands.h"
#include "text/text_encoding.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::DecodeStream;

// Writes down every report it hears, with what the window showed at that moment.
class Recorder final : public EngineReports {
public:
    explicit Recorder(const App& app) : app_(app) {}
    void barChanged(int ch, const ChannelBar& bar) override {
        // The window has drawn the bar before the follower hears of it.
        EXPECT_EQ(app_.main.Gauges[ch].text(), bar.text());
        EXPECT_EQ(app_.main.Gauges[ch].progress(), bar.progress());
        events.push_back("bar " + std::to_string(ch));
    }
    void portListChanged(const std::vector<std::string>& ports, const std::string&) override {
        EXPECT_EQ(app_.main.ComboBoxCOM.items(), ports);
        events.push_back("ports");
    }
    void chipEnded(const ChipOutcome& outcome) override {
        events.push_back("follower step " + std::to_string(outcome.channel));
    }
    std::vector<std::string> events;

private:
    const App& app_;
};

class EngineReportsTest : public testing::AppFixture {
protected:
    EngineReportsTest() : recorder(*app) { app->followReports(&recorder); }
    ~EngineReportsTest() override { app->followReports(nullptr); }

    long Count(const std::string& event) const {
        return std::count(recorder.events.begin(), recorder.events.end(), event);
    }
    void ExpectPortsShownAsKept() const {
        EXPECT_EQ(app->main.ComboBoxCOM.items(), app->ports);
    }

    Recorder recorder;
};

TEST_F(EngineReportsTest, aStepEndIsDrawnThenObservedThenFollowedOnceEach) {
    app->onChipEnded = [this](const ChipOutcome& outcome) {
        // The verdict is on the window's bar when the production record hears of it.
        EXPECT_EQ(app->main.Gauges[outcome.channel].state(), GaugeState::Failed);
        recorder.events.push_back("observer step " + std::to_string(outcome.channel));
    };
    BeginChannelOperation(*app, 3, 100, 64);
    recorder.events.clear();
    EndChannelOperation(*app, 3, StepEnd::Failed);

    EXPECT_EQ(Count("observer step 3"), 1);
    EXPECT_EQ(Count("follower step 3"), 1);
    const auto observer = std::find(recorder.events.begin(), recorder.events.end(), "observer step 3");
    const auto follower = std::find(recorder.events.begin(), recorder.events.end(), "follower step 3");
    EXPECT_LT(observer, follower);
    // Every bar change came before the step's end, and none after it.
    EXPECT_EQ(std::find(follower, recorder.events.end(), "bar 3"), recorder.events.end());
    EXPECT_GT(Count("bar 3"), 0);
    EXPECT_EQ(app->main.Gauges[3].text(), app->channels[3].bar.text());
    app->onChipEnded = nullptr;
}

// Search, a port that will not open, hang-ups down to the last port, a new search and the
// off-line start: the combo box shows what the engine keeps, after every step.
TEST_F(EngineReportsTest, thePortListShownIsTheOneTheEngineKeepsThroughEverySequence) {
    fakes.portLister.ports = {"/dev/c", "/dev/a", "/dev/b"};
    fakes.ports[1].failOpen = true;
    app->state.channelCount = 8;
    SearchProgrammers(*app);
    ExpectPortsShownAsKept();
    EXPECT_EQ(app->ports, (std::vector<std::string>{"/dev/a", "/dev/b", "/dev/c"}));
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "/dev/c");

    HandleHangup(*app, 2);
    ExpectPortsShownAsKept();
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "/dev/c");  // a hang-up keeps the text shown
    HandleHangup(*app, 1);  // its port never opened, and still leaves the list
    ExpectPortsShownAsKept();
    HandleHangup(*app, 1);  // a second word of the same hang-up changes nothing
    ExpectPortsShownAsKept();
    HandleHangup(*app, 0);
    ExpectPortsShownAsKept();
    EXPECT_TRUE(app->ports.empty());
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "请连接设备......");

    fakes.portLister.ports = {};
    SearchProgrammers(*app);
    ExpectPortsShownAsKept();
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "无可用的串口");

    fakes.portLister.ports = {"/dev/x", "/dev/y"};
    fakes.ports[1].failOpen = false;
    StartOfflineProgrm1Click(*app);
    ExpectPortsShownAsKept();
    HandleHangup(*app, 0);
    ExpectPortsShownAsKept();
    EXPECT_EQ(app->main.ComboBoxCOM.text(), "/dev/y");
    EXPECT_GT(Count("ports"), 0);
}

class RecordTexts : public EngineReportsTest {
protected:
    // The stand-alone record a download sends now, read back.
    OfflineRecord Sent() {
        fakes.ports[0].open("/dev/ttyUSB0");
        fakes.ports[0].written.clear();
        SendConfigDownload(*app, 0);
        const auto frames = DecodeStream(fakes.ports[0].written);
        EXPECT_EQ(frames.size(), 1u);
        Bytes frame = frames.empty() ? Bytes(1034, 0) : frames[0];
        ScrambleConfigPayload(frame.data() + 8, 1024, 0);
        return ReadOfflineRecord(frame.data() + 8);
    }
    // A text as its field carries it: in the operator's code page, cut to the field's width.
    static std::string AsSent(const std::string& text, std::size_t width) {
        return text.empty() ? "?" : GbkToUtf8(Utf8ToGbk(text).substr(0, width));
    }
    void ExpectRecordCarriesTheEdits() {
        const OfflineRecord record = Sent();
        const std::string& chip = app->main.MCUNameEdit.text();
        const std::string& product = app->main.ProductEdit.text();
        EXPECT_EQ(record.chipName, AsSent(chip, 16));
        EXPECT_EQ(record.product, AsSent(product, 48));
    }
};

TEST_F(RecordTexts, theRecordCarriesTheEditsHoweverTheyChanged) {
    ExpectRecordCarriesTheEdits();  // the start-up texts
    SelectPart("SC32F5264LF1G");
    ExpectRecordCarriesTheEdits();
    SelectPart("SC32F5264LF1G");  // the same part again: no text change, its profile runs
    ExpectRecordCarriesTheEdits();
    app->main.ProductEdit.setText("产品 7");  // typed, or --set
    ExpectRecordCarriesTheEdits();
    app->main.MCUNameEdit.setText("typed by hand");
    ExpectRecordCarriesTheEdits();
    app->main.ProductEdit.setText("");
    app->main.MCUNameEdit.setText("");
    ExpectRecordCarriesTheEdits();
}

}  // namespace
}  // namespace tavrel
