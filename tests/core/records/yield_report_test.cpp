// Yield from the station's file: pieces as the engine counts them (auto and a box's own
// chips with a verdict), grouped by station, box, part and the station's local day in any
// order, bounded by days or instants, with each group's three most common failure statuses.

#include <gtest/gtest.h>

#include "chip_history_rows.h"
#include "records/station_database.h"
#include "records/yield_report.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

TEST(TimeBounds, DatesAreTheStationsDaysAndTimesWithAnOffsetAreInstants) {
    struct Case {
        const char* text;
        const char* expected;  // "date D", "instant I", or nullptr when refused
    };
    const Case cases[] = {
        {"2026-12-15", "date 2026-12-15"},
        {"2024-02-29", "date 2024-02-29"},
        {"2026-12-15T10:04:05Z", "instant 2026-12-15T10:04:05Z"},
        {"2026-12-15T10:04Z", "instant 2026-12-15T10:04:00Z"},
        {"2026-12-15 10:04:05+01:00", "instant 2026-12-15T09:04:05Z"},
        {"2026-12-15T01:00:00-08:00", "instant 2026-12-15T09:00:00Z"},
        {"2026-12-31T23:30:00-05:30", "instant 2027-01-01T05:00:00Z"},
        {"2026-12-15T10:04:05", nullptr},  // no offset: which zone?
        {"2026-02-30", nullptr},
        {"2026-13-01", nullptr},
        {"2026-12-15T24:00Z", nullptr},
        {"2026-12-15T10:04:05+0100", nullptr},
        {"15.12.2026", nullptr},
        {"2026-12-15' OR 1=1 --", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto bound = ReadTimeBound(c.text, error);
        if (!c.expected) {
            EXPECT_FALSE(bound) << c.text;
            EXPECT_NE(error.find("is no time"), std::string::npos) << c.text;
            continue;
        }
        ASSERT_TRUE(bound) << c.text << ": " << error;
        EXPECT_EQ((bound->kind == TimeBound::Kind::LocalDate ? "date " : "instant ") + bound->text, c.expected);
    }
}

class YieldReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        StationDatabase station;
        ASSERT_TRUE(station.Open(path, error)) << error;
        for (const ChipResult& row : testing::LineHistory()) ASSERT_TRUE(station.Append(row, {}, error)) << error;
        station.Close();
        ASSERT_TRUE(OpenStationFileToRead(file, path, error)) << error;
    }

    testing::TempDir folder;
    std::string path = folder.file("station.sqlite");
    SqliteConnection file;
};

std::optional<TimeBound> Bound(const char* text) {
    std::string error;
    return text ? ReadTimeBound(text, error) : std::nullopt;
}

TEST_F(YieldReportTest, GroupsTotalsAndTopStatuses) {
    using K = ReportKey;
    struct Case {
        const char* what;
        std::vector<ReportKey> keys;
        const char* since;
        const char* until;
        const char* expected;
    };
    const Case cases[] = {
        // 8 pieces; the blank check, program, verify, read-id, abandoned and gone rows are none.
        {"the total", {}, nullptr, nullptr, "all 8/2/6 [71:2 5:1 11:1]\n"},
        {"by station", {K::Station}, nullptr, nullptr, "L3'S2 2/1/1 [5:1]\nS1 6/1/5 [71:2 11:1 12:1]\n"},
        // Ties by status, a time-out's none last and left out of the three.
        {"by station and box",
         {K::Station, K::Box},
         nullptr,
         nullptr,
         "L3'S2|boxC 2/1/1 [5:1]\nS1|boxA 2/1/1 [71:1]\nS1|boxB 4/0/4 [11:1 12:1 71:1]\n"},
        {"by box and station", {K::Box, K::Station}, nullptr, nullptr,
         "boxA|S1 2/1/1 [71:1]\nboxB|S1 4/0/4 [11:1 12:1 71:1]\nboxC|L3'S2 2/1/1 [5:1]\n"},
        // The station's own day: 23:30 at UTC-8 is still the 15th there (the 16th in UTC).
        {"by day", {K::Day}, nullptr, nullptr, "2026-12-14 1/1/0 []\n2026-12-15 7/1/6 [71:2 5:1 11:1]\n"},
        {"by part from a day", {K::Part}, "2026-12-15", nullptr, "P 5/0/5 [71:2 11:1 12:1]\nQ 2/1/1 [5:1]\n"},
        {"up to a day, included", {}, nullptr, "2026-12-14", "all 1/1/0 []\n"},
        // Instants: from 07:00Z included, before 09:00Z (the UTC-8 station's passed chip) not.
        {"between instants", {K::Station}, "2026-12-15T08:00:00+01:00", "2026-12-15T09:00Z",
         "S1 5/0/5 [71:2 11:1 12:1]\n"},
        {"a day and an instant", {K::Day, K::Station}, "2026-12-15", "2026-12-16T07:30:00Z",
         "2026-12-15|L3'S2 1/1/0 []\n2026-12-15|S1 5/0/5 [71:2 11:1 12:1]\n"},
        {"nothing in range, grouped", {K::Station}, "2027-01-01", nullptr, ""},
        {"nothing in range, the total", {}, "2027-01-01", nullptr, "all 0/0/0 []\n"},
    };
    for (const Case& c : cases) {
        const ReportQuery query{c.keys, Bound(c.since), Bound(c.until)};
        std::string error;
        const auto groups = YieldReport(ChipsSource{&file, nullptr}, query, error);
        ASSERT_TRUE(groups) << c.what << ": " << error;
        EXPECT_EQ(testing::ReportText(*groups), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tavrel
