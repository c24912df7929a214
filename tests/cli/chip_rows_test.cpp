// A chip's row as the CSV record and the JSON lines write it: the same fields, each quoted or
// escaped so that a line system reads back exactly what the row holds.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "production_record.h"
#include "records/production_record.h"
#include "temp_dir.h"

namespace tavrel::cli {
namespace {

// The expected file text starts with this line, so a column added, renamed or moved in the record
// fails the test until this matches.
const std::string kHeader =
    "time,channel,port,operation,result,status,message,part,file,file_checksum,chip_crc_acc,serial_number,"
    "elapsed_s,outcome,row_id,run_id,station,box,box_identity,project,operator,lot,chip_uid,serial_inferred\r\n";

// Only the three free-text fields vary; the checksums, serial number, elapsed time, chip UID and
// inferred flag keep the defaults of ChipResult.
ChipResult Row(const std::string& station, const std::string& operatorName, const std::string& lot) {
    ChipResult row;
    row.time = "2026-12-18T06:00:00+01:00";
    row.channel = 2;
    row.port = "/dev/ttyUSB1";
    row.operation = "auto";
    row.ok = true;
    row.status = 0;
    row.message = "ok";
    row.part = "FG8190Sxx";
    row.file = "app.hex";
    row.outcome = "passed";
    row.rowId = "0b7e8f3c-64d1-4c2a-9f1e-2d3c4b5a6978";
    row.runId = "5f0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b";
    row.station = station;
    row.box = "A5XK3RJT";
    row.boxIdentity = "Tavrel200KCP V2.1";
    row.project = "/line/line.qdx";
    row.operatorName = operatorName;
    row.lot = lot;
    return row;
}

// The columns from time to run_id, the same in each case. The unset serial number is the empty
// column before 0.000, the unset elapsed time. The last comma lets a tail start at the station.
const std::string kFixedPart =
    "2026-12-18T06:00:00+01:00,2,/dev/ttyUSB1,auto,OK,0,ok,FG8190Sxx,app.hex,0x00000000,0x0000/0x0000,,0.000,passed,"
    "0b7e8f3c-64d1-4c2a-9f1e-2d3c4b5a6978,5f0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b,";

TEST(ChipRows, theNewFieldsAreWrittenQuotedInCsvAndAsTextInJson) {
    // The two commas ending each tail leave chip_uid and serial_inferred empty. A comma, a quote
    // or a blank at the edges makes CSV quote the field, with inner quotes doubled, while JSON
    // gives back the plain text. The byte 0xE9 without its continuation bytes becomes U+FFFD in
    // both, which is EF BF BD in UTF-8. Its literal is split so that the 1 is not read as part of
    // the hex escape.
    const struct {
        const char* what;
        ChipResult row;
        std::string csvTail;  // from the station on
        // Only the keys listed are compared. QJsonValue() is null, which differs from the
        // undefined value of an absent key, so chipUid must be written even without a UID.
        QJsonObject json;     // the new keys
    } cases[] = {
        {"plain", Row("ST-01", "Ann", "L1"), "ST-01,A5XK3RJT,Tavrel200KCP V2.1,/line/line.qdx,Ann,L1,,",
         {{"station", "ST-01"}, {"operator", "Ann"}, {"lot", "L1"}, {"chipUid", QJsonValue()}, {"serialInferred", false}}},
        {"none named", Row("ST-01", "", ""), "ST-01,A5XK3RJT,Tavrel200KCP V2.1,/line/line.qdx,,,,",
         {{"operator", ""}, {"lot", ""}}},
        {"a comma", Row("Line 3, B", "Ann", "L1"), "\"Line 3, B\",A5XK3RJT,Tavrel200KCP V2.1,/line/line.qdx,Ann,L1,,",
         {{"station", "Line 3, B"}}},
        {"a quote", Row("ST-01", "Zoë \"Z\" O'Neil", "L1"),
         "ST-01,A5XK3RJT,Tavrel200KCP V2.1,/line/line.qdx,\"Zoë \"\"Z\"\" O'Neil\",L1,,",
         {{"operator", QString::fromUtf8("Zoë \"Z\" O'Neil")}}},
        {"a byte that is no UTF-8", Row("ST-01", "Ann", "L\xE9" "1"),
         "ST-01,A5XK3RJT,Tavrel200KCP V2.1,/line/line.qdx,Ann,L\xEF\xBF\xBD" "1,,",
         {{"lot", QString::fromUtf8("L\xEF\xBF\xBD" "1")}}},
        {"edge blanks", Row(" ST ", "Ann", "L1"), "\" ST \",A5XK3RJT,Tavrel200KCP V2.1,/line/line.qdx,Ann,L1,,",
         {{"station", " ST "}}},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so that the file holds the header and this one row.
        testing::TempDir dir;
        const std::string path = dir.file("chips.csv");
        {
            // The inner block destroys the record before the file is read back.
            CsvRecord record;
            std::string error;
            ASSERT_TRUE(record.Open(path, error)) << error;
            ASSERT_TRUE(record.Append(c.row)) << c.what;
        }
        EXPECT_EQ(testing::TempDir::read(path), kHeader + kFixedPart + c.csvTail + "\r\n") << c.what;

        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(ChipResultJson(c.row))).object();
        EXPECT_EQ(json["rowId"].toString().toStdString(), c.row.rowId) << c.what;
        EXPECT_EQ(json["runId"].toString().toStdString(), c.row.runId) << c.what;
        EXPECT_EQ(json["box"].toString(), "A5XK3RJT") << c.what;
        EXPECT_EQ(json["boxIdentity"].toString(), "Tavrel200KCP V2.1") << c.what;
        EXPECT_EQ(json["project"].toString(), "/line/line.qdx") << c.what;
        for (auto key = c.json.begin(); key != c.json.end(); ++key)
            EXPECT_EQ(json[key.key()], key.value()) << c.what << ": " << key.key().toStdString();
    }
}

// What another part of the station reads from the chip goes into the same two columns and
// keys, whichever fills them.
TEST(ChipRows, aChipUidAndAnInferredSerialNumberAreWrittenWhenTheRowHasThem) {
    ChipResult row = Row("ST-01", "Ann", "L1");
    row.chipUid = "0123456789ABCDEF01234567";
    row.serialInferred = true;
    testing::TempDir dir;
    const std::string path = dir.file("chips.csv");
    {
        CsvRecord record;
        std::string error;
        ASSERT_TRUE(record.Open(path, error)) << error;
        ASSERT_TRUE(record.Append(row));
    }
    const std::string csv = testing::TempDir::read(path);
    // The last 32 characters: 4 for the lot and its commas, 24 for the UID, 2 for the comma and
    // flag, 2 for CRLF. A set flag is 1 in CSV but true in JSON.
    EXPECT_EQ(csv.substr(csv.size() - 32), ",L1,0123456789ABCDEF01234567,1\r\n");
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(ChipResultJson(row))).object();
    EXPECT_EQ(json["chipUid"], "0123456789ABCDEF01234567");
    EXPECT_EQ(json["serialInferred"], true);
}

}  // namespace
}  // namespace tavrel::cli
