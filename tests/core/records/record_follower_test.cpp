// The rows the record follower makes from the engine's chip outcomes.

#include "records/record_follower.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <vector>

#include "app_fixture.h"
#include "engine/operation_start.h"
#include "engine/receive_path.h"
#include "records/row_ids.h"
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

bool IsUuidV4(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        if (!dash && std::isupper(static_cast<unsigned char>(text[i]))) return false;
    }
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

// Every row names itself, its run and who, where and from what its chip was programmed:
// the box and its identity as the search heard them, the project the image came from.
TEST_F(RecordFollowerTest, rowsCarryTheirOwnIdTheRunsOriginTheBoxAndTheProject) {
    app->channels[0].identified = false;
    app->channels[0].portName = "/nonexistent/ttyBox0";  // no adapter, no by-id link: the path names it
    Feed(Wire(testing::IdentityReply("Tavrel200KCP V2.0")));
    ASSERT_TRUE(app->channels[0].identified);
    follower.origin = {"run-1", "Line 3, B", "Zoë", "WO-4711"};
    app->loadedFile.project = "/line/line.qdx";
    app->readAddress.readLength = 16;
    for (int i = 0; i < 2; ++i) {
        StartOperation(*app, Operation::ReadAddress, app->settings);
        Feed(Wire(testing::ReplyFrameBytes(Bytes(16, 0x5A))));
        QuietLine();
    }
    ASSERT_EQ(rows.rows.size(), 2u);
    for (const ChipResult& row : rows.rows) {
        EXPECT_TRUE(IsUuidV4(row.rowId)) << row.rowId;
        EXPECT_EQ(row.runId, "run-1");
        EXPECT_EQ(row.station, "Line 3, B");
        EXPECT_EQ(row.operatorName, "Zoë");
        EXPECT_EQ(row.lot, "WO-4711");
        EXPECT_EQ(row.box, "/nonexistent/ttyBox0");
        EXPECT_EQ(row.boxIdentity, "Tavrel200KCP V2.0");
        EXPECT_EQ(row.project, "/line/line.qdx");
        EXPECT_EQ(row.chipUid, "");
        EXPECT_FALSE(row.serialInferred);
    }
    EXPECT_NE(rows.rows[0].rowId, rows.rows[1].rowId);
}

TEST(NewUuid, isAVersion4UuidNeverTheSameTwice) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = NewUuid();
        ASSERT_TRUE(IsUuidV4(id)) << id;
        ASSERT_TRUE(seen.insert(id).second) << id;
    }
    const RowOrigin a, b;  // each run its own id; the station the host's name
    EXPECT_NE(a.runId, b.runId);
    EXPECT_EQ(a.station, HostName());
    EXPECT_FALSE(a.station.empty());
}

}  // namespace
}  // namespace tavrel
