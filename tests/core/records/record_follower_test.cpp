// The rows the record follower makes from the engine's chip outcomes.

#include "records/record_follower.h"

#include <gtest/gtest.h>

#include <vector>

#include "app_fixture.h"
#include "engine/operation_start.h"
#include "engine/receive_path.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::Wire;

class RowsKept final : public RecordSink, public RecordNotices {
public:
    bool Append(const ChipResult& row) override {
        rows.push_back(row);
        return true;
    }
    const std::string& error() const override { return none_; }
    std::vector<ChipResult> rows;

private:
    std::string none_;
};

class RecordFollowerTest : public testing::AppFixture {
protected:
    RecordFollowerTest() : follower(*app, rows) {
        follower.addSink(rows);
        app->onChipEnded = [this](const ChipOutcome& outcome) { follower.ChipEnded(outcome); };
        fakes.ports[0].open("/dev/ttyUSB0");
        app->channels[0].portName = "/dev/ttyUSB0";
        app->channels[0].identified = true;
    }
    ~RecordFollowerTest() override { app->onChipEnded = nullptr; }
    void Feed(const Bytes& bytes) { ReceivePortData(*app, 0, bytes.data(), bytes.size()); }

    RowsKept rows;
    RecordFollower follower;
};

// A read-address row carries the bytes of the reply that passed the step, whatever frame
// the box sends while the verdict waits for a quiet line.
TEST_F(RecordFollowerTest, aReadAddressRowCarriesTheBytesItsReplyBrought) {
    app->readAddress.readAddress = 0x08000100;
    app->readAddress.readLength = 32;
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    StartOperation(*app, Operation::ReadAddress, app->settings);
    Feed(Wire(testing::ReplyFrameBytes(data)));
    Feed(Wire(testing::Progress(0x10, 0, 0, 0)));  // a box's progress, decoded where replies are
    QuietLine();
    ASSERT_EQ(rows.rows.size(), 1u);
    const ChipResult& row = rows.rows[0];
    EXPECT_TRUE(row.ok);
    EXPECT_EQ(row.operation, "read-address");
    EXPECT_EQ(row.dataAddress, 0x08000100u);
    EXPECT_EQ(row.data, data);
}

}  // namespace
}  // namespace tavrel
