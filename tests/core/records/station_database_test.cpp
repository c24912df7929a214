// The station's SQLite database: each row durable once by its id, the outbox beside it in
// the same transaction, the schema made and brought up from every older version, a newer
// one and a network file system refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "records/chip_row_values.h"
#include "records/database_schema.h"
#include "records/production_record.h"
#include "records/row_ids.h"
#include "records/sqlite_connection.h"
#include "records/station_database.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

// The outbox's key of a line database (LineDatabaseKey's form).
const std::string kLine = "host='line-server' dbname='chips'";

// Each call makes new row and run ids, so two samples are two different rows to the database,
// while the other fields stay fixed. The values sit at awkward edges: a serial number and a
// checksum above the signed 32-bit range, text outside ASCII, quotes inside a name.
ChipResult SampleRow() {
    ChipResult row;
    row.rowId = NewUuid();
    row.runId = NewUuid();
    row.time = "2026-12-15T10:04:05+01:00";
    row.channel = 3;
    row.port = "/dev/ttyUSB2";
    row.operation = "auto";
    row.ok = true;
    row.status = 0;
    row.message = "芯片编程成功";
    row.part = "FG8190Sxx";
    row.file = "app.hex";
    row.fileChecksum = 0xFEDCBA98;
    row.chipCrc = 0xBEEF;
    row.chipAcc = 0x1234;
    row.serialNumber = 0xFFFFFFFF;
    row.elapsedSeconds = 1.5;
    row.outcome = "passed";
    row.station = "line4-st2";
    row.box = "A10K3ZQ1";
    row.boxIdentity = "Tavrel200 V3.02";
    row.project = "/srv/line.qdx";
    row.operatorName = "Ana, \"night\"";
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // written as one, the 7 would join the escape and no longer be a character of its own.
    row.lot = "L\xff" "7";  // not UTF-8
    row.chipUid = "0123456789ABCDEF01234567";
    row.serialInferred = true;
    return row;
}

// Every column of every row, as text, by row id.
std::map<std::string, ChipRowValues> StoredRows(SqliteConnection& db) {
    // The columns are selected in ChipColumnList's order, so index i in a row's values is column i
    // of that list. The tests below rely on those positions.
    SqliteStatement query(db, ("SELECT " + ChipColumnList() + " FROM chips").c_str());
    std::map<std::string, ChipRowValues> rows;
    while (query.Step() == SQLITE_ROW) {
        ChipRowValues values;
        for (std::size_t i = 0; i < kChipColumnCount; ++i) values[i] = query.Text(static_cast<int>(i));
        // The row id must be column 0 and not NULL, as it is dereferenced for the key. Two rows
        // with one id would fall together here, so a test for duplicates has to count in SQL
        // instead.
        rows[*values[0]] = values;
    }
    return rows;
}

std::int64_t Count(SqliteConnection& db, const char* sql) {
    SqliteStatement query(db, sql);
    return query.Step() == SQLITE_ROW ? query.Integer(0) : -1;
}

class StationDatabaseTest : public ::testing::Test {
protected:
    // The folder is declared before the path because members are initialised in that order and the
    // path is built from it.
    testing::TempDir folder;
    std::string path = folder.file("station.sqlite");
};

TEST_F(StationDatabaseTest, StoresEveryFieldOfARowAsItWasGiven) {
    StationDatabase database;
    std::string error;
    ASSERT_TRUE(database.Open(path, error)) << error;
    const ChipResult row = SampleRow();
    // A second sample rather than a copy of the first: with the same row id it would be taken as a
    // retry and not stored.
    ChipResult bare = SampleRow();
    bare.status.reset();
    bare.serialNumber.reset();
    bare.chipUid.clear();
    bare.serialInferred = false;
    bare.ok = false;
    ASSERT_TRUE(database.Append(row, {}, error)) << error;
    ASSERT_TRUE(database.Append(bare, {}, error)) << error;

    // Reading through a second connection shows what was committed to the file, not what the
    // writing connection alone can see.
    SqliteConnection reader;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    auto rows = StoredRows(reader);
    ASSERT_EQ(rows.size(), 2u);
    const ChipRowValues& full = rows.at(row.rowId);
    // One entry for each column, in column order; a new column needs its entry here, since the
    // loop below indexes this list up to kChipColumnCount. Numbers come back as unsigned decimals:
    // 0xFEDCBA98 is 4275878552 and 0xBEEF is 48879. The stray byte 0xFF in the lot returns as EF
    // BF BD, the UTF-8 replacement character. The local time 10:04:05+01:00 also gives 09:04:05Z
    // and an offset of 60 minutes.
    const std::vector<std::optional<std::string>> expected = {
        row.rowId, row.runId, "line4-st2", "A10K3ZQ1", "Tavrel200 V3.02", "3", "/dev/ttyUSB2", "auto", "OK",
        "passed", "0", "芯片编程成功", "FG8190Sxx", "/srv/line.qdx", "app.hex", "4275878552", "48879", "4660",
        "4294967295", "1", "0123456789ABCDEF01234567", "Ana, \"night\"", "L\xEF\xBF\xBD" "7",
        "2026-12-15T10:04:05+01:00", "2026-12-15T09:04:05Z", "60", "1.5"};
    for (std::size_t i = 0; i < kChipColumnCount; ++i) EXPECT_EQ(full[i], expected[i]) << "column " << i;
    const ChipRowValues& empty = rows.at(bare.rowId);
    EXPECT_EQ(empty[8], "NG");
    // A missing status has to be NULL and not 0, because 0 is the status the passed row carries.
    EXPECT_FALSE(empty[10]) << "status of a time-out";
    EXPECT_FALSE(empty[18]) << "serial number";
    EXPECT_EQ(empty[19], "0");
    EXPECT_FALSE(empty[20]) << "chip UID not read";
    // The searches a quality engineer makes find the row by its indexes.
    EXPECT_EQ(Count(reader, "SELECT count(*) FROM chips WHERE serial_number = 4294967295"), 1);
    // Both searches find one row of the two: the bare row holds NULL in these columns, and NULL
    // equals nothing in SQL.
    EXPECT_EQ(Count(reader, "SELECT count(*) FROM chips WHERE chip_uid = '0123456789ABCDEF01234567'"), 1);
}

TEST_F(StationDatabaseTest, ARowStoredTwiceIsOneRowAndWaitsOnce) {
    StationDatabase database;
    std::string error;
    ASSERT_TRUE(database.Open(path, error)) << error;
    const ChipResult row = SampleRow();
    ASSERT_TRUE(database.Append(row, kLine, error)) << error;
    ChipResult retried = row;
    retried.message = "a retry must not change the stored row";
    // The second append of the same id still reports success, so a caller that retries can go on,
    // but the first row's message and its one outbox entry stay as they were.
    ASSERT_TRUE(database.Append(retried, kLine, error)) << error;
    ASSERT_TRUE(database.Append(SampleRow(), {}, error)) << error;  // kept, not sent

    // Two rows are the retried one and the extra sample; one waits, because the extra sample was
    // appended with no line to send it to.
    EXPECT_EQ(Count(database.connection(), "SELECT count(*) FROM chips"), 2);
    EXPECT_EQ(database.RowsWaiting(kLine), 1);
    EXPECT_EQ(StoredRows(database.connection()).at(row.rowId)[11], row.message);
}

TEST_F(StationDatabaseTest, TheSinkGivesARowWithoutAnIdOne) {
    StationDatabase database;
    std::string error;
    ASSERT_TRUE(database.Open(path, error)) << error;
    DatabaseSink sink(database, kLine);
    int stored = 0;
    sink.onStored = [&] { ++stored; };
    ChipResult row = SampleRow();
    row.rowId.clear();
    ASSERT_TRUE(sink.Append(row)) << sink.error();
    // The same object is passed again with its id still empty, so the sink must make a new id for
    // each call and cannot treat equal contents as a retry.
    ASSERT_TRUE(sink.Append(row)) << sink.error();  // no id: two chips, two rows
    EXPECT_EQ(stored, 2);
    const auto rows = StoredRows(database.connection());
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [id, values] : rows) {
        // A UUID as text is 32 hex digits and 4 hyphens. The character at index 14 opens the third
        // group and is the version digit, 4 for a random UUID.
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4') << id;
    }
    EXPECT_EQ(database.RowsWaiting(kLine), 2);
}

TEST_F(StationDatabaseTest, OpensDurableAndWaitingForOtherWriters) {
    StationDatabase database;
    std::string error;
    ASSERT_TRUE(database.Open(path, error)) << error;
    {
        SqliteStatement journal(database.connection(), "PRAGMA journal_mode");
        ASSERT_EQ(journal.Step(), SQLITE_ROW);
        EXPECT_EQ(journal.Text(0), "wal");
    }
    // In WAL mode, FULL syncs the log at each commit, so a committed row outlasts a power cut;
    // NORMAL could lose the latest commits.
    EXPECT_EQ(Count(database.connection(), "PRAGMA synchronous"), 2) << "FULL";
    EXPECT_EQ(Count(database.connection(), "PRAGMA busy_timeout"), 5000);

    // Another program holds the write lock for a moment: the row waits for it, not fails.
    SqliteConnection other;
    ASSERT_TRUE(other.Open(path, error)) << error;
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // The lock is therefore held before the append below starts.
    ASSERT_TRUE(other.Execute("BEGIN IMMEDIATE", error)) << error;
    // The commit must come from another thread, as this one is blocked inside Append. It holds the
    // lock for about 200 ms, well within the 5000 ms busy timeout, and has its own error string
    // because Append is using the shared one.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string ignored;
        other.Execute("COMMIT", ignored);
    });
    EXPECT_TRUE(database.Append(SampleRow(), kLine, error)) << error;
    release.join();
}

// Programs that open one new file at the same moment (stations starting together on a
// shared file, the desktop and a run) all open it: none is refused as locked.
TEST_F(StationDatabaseTest, ProgramsOpeningOneNewFileTogetherAllOpenIt) {
    constexpr int kRounds = 60, kPrograms = 16;  // the race is lost in some rounds only
    for (int round = 0; round < kRounds; ++round) {
        // Each round needs a file that does not exist yet, since the race is in creating the file
        // and its schema.
        const std::string fresh = folder.file("new-" + std::to_string(round) + ".sqlite");
        // Sized before the threads start and not resized after, so each thread writes its own
        // element without a lock.
        std::vector<std::string> errors(kPrograms);
        std::vector<std::thread> programs;
        for (int i = 0; i < kPrograms; ++i)
            programs.emplace_back([&, i] {
                StationDatabase database;
                // The result shows in the error string: it stays empty when the open succeeds, and
                // is checked once all threads of the round are joined.
                database.Open(fresh, errors[static_cast<std::size_t>(i)]);
            });
        for (std::thread& program : programs) program.join();
        for (const std::string& error : errors) ASSERT_EQ(error, "") << "round " << round;
    }
}

TEST_F(StationDatabaseTest, BringsEveryOlderVersionUpAndKeepsItsRows) {
    // Version 0 is a file without the chips table, so no row is put in; from 1 on there is a row
    // to keep, from 2 on an outbox entry too.
    for (int older = 0; older < NewestSchemaVersion(); ++older) {
        SCOPED_TRACE("from version " + std::to_string(older));
        const std::string file = folder.file("v" + std::to_string(older) + ".sqlite");
        ChipResult kept = SampleRow();
        {
            SqliteConnection made;
            std::string error;
            ASSERT_TRUE(made.Open(file, error)) << error;
            // The third argument stops the migration at that version, which leaves the file as an
            // older program would have it.
            ASSERT_TRUE(MigrateStationDatabase(made, error, older)) << error;
            ASSERT_EQ(StationSchemaVersion(made), older);
            if (older >= 1) {
                // As the first release stored a row: the chips table only.
                SqliteStatement insert(made, ("INSERT INTO chips (" + ChipColumnList() + ") VALUES (" +
                                              ChipParameterList('?') + ")").c_str());
                const ChipRowValues values = ChipValues(kept);
                for (std::size_t i = 0; i < values.size(); ++i) insert.Bind(static_cast<int>(i + 1), values[i]);
                ASSERT_EQ(insert.Step(), SQLITE_DONE) << made.lastError();
            }
            if (older >= 2) {
                // Waiting as an older program left it: for whichever server comes next.
                SqliteStatement waiting(made, "INSERT INTO outbox (row_id) VALUES (?1)");
                waiting.Bind(1, kept.rowId);
                ASSERT_EQ(waiting.Step(), SQLITE_DONE) << made.lastError();
            }
        }
        StationDatabase database;
        std::string error;
        ASSERT_TRUE(database.Open(file, error)) << error;
        EXPECT_EQ(StationSchemaVersion(database.connection()), NewestSchemaVersion());
        EXPECT_EQ(Count(database.connection(), "SELECT count(*) FROM schema_version"), 1);
        EXPECT_EQ(StoredRows(database.connection()).count(kept.rowId), older >= 1 ? 1u : 0u);
        ASSERT_TRUE(database.Append(SampleRow(), kLine, error)) << error;
        // From version 2, for example, kLine has two rows waiting, the new one and the old entry
        // without a line, while another line sees just the old entry.
        const std::int64_t leftWaiting = older >= 2 ? 1 : 0;
        EXPECT_EQ(database.RowsWaiting(kLine), 1 + leftWaiting);
        EXPECT_EQ(database.RowsWaiting("host='other'"), leftWaiting) << "an entry without a line waits for any";
        EXPECT_TRUE(database.RowsWaitingElsewhere(kLine).empty());
    }
}

TEST_F(StationDatabaseTest, RefusesANewerVersionNamingBoth) {
    {
        StationDatabase database;
        std::string error;
        ASSERT_TRUE(database.Open(path, error)) << error;
        // Only the version number is changed, so the refusal below can come from nothing else in
        // the file.
        ASSERT_TRUE(database.connection().Execute("UPDATE schema_version SET version = 99", error)) << error;
    }
    StationDatabase database;
    std::string error;
    EXPECT_FALSE(database.Open(path, error));
    EXPECT_NE(error.find("version 99"), std::string::npos) << error;
    EXPECT_NE(error.find("version " + std::to_string(NewestSchemaVersion())), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_FALSE(database.isOpen());
}

TEST_F(StationDatabaseTest, RefusesAFileThatIsNoDatabaseAndAFolderThatIsNotThere) {
    const std::string text = folder.write("notes.db", "time,channel\r\n1,2\r\n");
    StationDatabase database;
    std::string error;
    EXPECT_FALSE(database.Open(text, error));
    EXPECT_NE(error.find(text), std::string::npos) << error;
    // The refusal must leave the file as it was: a mistyped path may name somebody's own file.
    EXPECT_EQ(testing::TempDir::read(text), "time,channel\r\n1,2\r\n");
    error.clear();
    EXPECT_FALSE(database.Open(folder.file("no/such/folder/station.sqlite"), error));
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

TEST_F(StationDatabaseTest, ANewFileInASharedFolderIsTheGroupsToWrite) {
    const std::string shared = folder.file("shared"), own = folder.file("own");
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(own);
    ::chmod(shared.c_str(), 02775);
    // This umask takes group write from new files, so 0664 in the shared folder can come about
    // only if the mode is set on purpose. The umask belongs to the whole process and is put back
    // at the end.
    const mode_t umask = ::umask(022);
    for (const auto& [dir, mode] : {std::pair{shared, 0664}, std::pair{own, 0644}}) {
        StationDatabase database;
        std::string error;
        ASSERT_TRUE(database.Open(dir + "/station.sqlite", error)) << error;
        ASSERT_TRUE(database.Append(SampleRow(), {}, error)) << error;
        struct stat info {};
        ASSERT_EQ(::stat((dir + "/station.sqlite").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(mode)) << dir;
        // The log is looked at while the database is open, because SQLite removes it when the last
        // connection closes.
        ASSERT_EQ(::stat((dir + "/station.sqlite-wal").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(mode)) << dir << " (its log)";
    }
    ::umask(umask);
}

TEST(NetworkFileSystemTest, NamesTheNetworkKindsOnly) {
    struct Case {
        long type;
        const char* name;
    };
    // The casts keep the values with the top bit set valid inside braces where long has 32 bits
    // and could not hold them. An empty name means the type is not a network one.
    const Case cases[] = {{0x6969, "NFS"},       {0x517B, "SMB"}, {static_cast<long>(0xFF534D42), "CIFS"},
                          {static_cast<long>(0xFE534D42), "SMB2"}, {0x01021997, "9P"},
                          {0x65735546, "FUSE (sshfs and the like)"},
                          {0xEF53, ""} /* ext4 */, {0x01021994, ""} /* tmpfs */, {0x58465342, ""} /* XFS */,
                          {static_cast<long>(0x9123683E), ""} /* Btrfs */};
    for (const Case& c : cases) EXPECT_EQ(NetworkFileSystemName(c.type), c.name) << std::hex << c.type;
    // This needs the temporary folder to be on a local file system. The unnamed TempDir lives to
    // the end of the statement, so its folder is there during the lookup.
    EXPECT_EQ(NetworkFileSystemOf(testing::TempDir().file("station.sqlite")), "");
}

TEST(UtcFromLocalTimeTest, ReadsTheRowsLocalTime) {
    struct Case {
        const char* local;
        const char* utc;  // empty: not read
        int offset;
    };
    // UTC is the local time less the offset, and may cross a day or a year: 00:30 at +05:45 is 345
    // minutes earlier, 18:45 on the last day of 2025, and 23:59:59 at -03:30 is 210 minutes later,
    // 03:29:59 in 2027. A time with no offset, or with text after it, is not read.
    const Case cases[] = {
        {"2026-12-15T10:04:05+01:00", "2026-12-15T09:04:05Z", 60},
        {"2026-01-01T00:30:00+05:45", "2025-12-31T18:45:00Z", 345},
        {"2026-12-31T23:59:59-03:30", "2027-01-01T03:29:59Z", -210},
        {"2026-06-01T12:00:00+00:00", "2026-06-01T12:00:00Z", 0},
        {"2026-06-01T12:00:00", "", 0},
        {"2026-06-01T12:00:00+01:00junk", "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const auto utc = UtcFromLocalTime(c.local);
        if (!*c.utc) {
            EXPECT_FALSE(utc) << c.local;
            continue;
        }
        ASSERT_TRUE(utc) << c.local;
        EXPECT_EQ(utc->text, c.utc);
        EXPECT_EQ(utc->offsetMinutes, c.offset);
    }
}

}  // namespace
}  // namespace tavrel
