// What --db and Database= accept, what they refuse and why, and where the station's own
// file lies when none is named.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "records/database_target.h"
#include "records/panel_log.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

using Kind = DatabaseTarget::Kind;

TEST(DatabaseTargetTest, TakesTheNamedKindsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<Kind> kind;  // none: refused
        const char* path;
        const char* refusalHas;
    };
    const Case cases[] = {
        {"none", Kind::None, "", ""},
        {"sqlite:/var/x/line", Kind::Sqlite, "/var/x/line", ""},
        {"sqlite:rel.data", Kind::Sqlite, "rel.data", ""},
        {"station.sqlite", Kind::Sqlite, "station.sqlite", ""},
        {"/srv/chips.db", Kind::Sqlite, "/srv/chips.db", ""},
        {"postgresql://line-server/chips", Kind::Postgres, "", ""},
        {"postgres://user@line-server:5433/chips?sslmode=require", Kind::Postgres, "", ""},
        {"postgresql:///chips?host=/run/postgresql", Kind::Postgres, "", ""},
        // A password shows in the process list and the settings: never in the address.
        {"postgresql://user:secret@line-server/chips", std::nullopt, "", "password"},
        {"postgresql://line-server/chips?password=secret", std::nullopt, "", "password"},
        {"postgres://line-server/chips?sslmode=require&password=x", std::nullopt, "", "password"},
        // So does the pass phrase of the client's key; the key's own path is no secret.
        {"postgresql://line-server/chips?sslmode=require&sslpassword=secret", std::nullopt, "", "sslpassword"},
        {"postgresql://line-server/chips?sslkey=/etc/line/key.pem&sslcert=/etc/line/cert.pem", Kind::Postgres, "", ""},
        // libpq's own reading refuses what it cannot take.
        {"postgresql://line-server/chips?nosuchoption=1", std::nullopt, "", "cannot be read"},
        {"postgresql://[::1/chips", std::nullopt, "", "cannot be read"},
        {"mysql://line-server/chips", std::nullopt, "", "names no database"},
        {"chips.csv", std::nullopt, "", "names no database"},
        {"", std::nullopt, "", "names no database"},
        {".db", std::nullopt, "", "names no database"},
        // Refused for another reason, an address still keeps its password to itself.
        {"POSTGRESQL://line:secret@line-server/chips", std::nullopt, "", "names no database"},
        {"postgresql://line:secret%zz@line-server/chips", std::nullopt, "", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto target = ParseDatabaseTarget(c.text, error);
        if (!c.kind) {
            EXPECT_FALSE(target);
            EXPECT_NE(error.find(c.refusalHas), std::string::npos) << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "the refusal repeats the password: " << error;
            continue;
        }
        ASSERT_TRUE(target) << error;
        EXPECT_EQ(target->kind, *c.kind);
        EXPECT_EQ(target->path, c.path);
        if (*c.kind == Kind::Postgres) {
            EXPECT_EQ(target->connect, c.text);
        }
    }
}

// One database spelt two ways waits as one; its user, options and key files are no part of
// which database it is; the panel names it by host and database only.
TEST(DatabaseTargetTest, ALineDatabaseIsKnownByHostPortAndName) {
    const std::string key = LineDatabaseKey("postgresql://line-server/chips");
    EXPECT_EQ(key, "host='line-server' dbname='chips'");
    struct Case {
        const char* uri;
        bool same;
    };
    const Case cases[] = {
        {"postgres://tavrel@line-server/chips?sslmode=require&connect_timeout=5", true},
        {"postgresql:///chips?host=line-server&sslkey=/etc/key.pem&application_name=x", true},
        {"postgresql://line-server/chips2", false},
        {"postgresql://line-server:5433/chips", false},
        {"postgresql://other-server/chips", false},
        {"postgresql://line-server", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(LineDatabaseKey(c.uri) == key, c.same) << LineDatabaseKey(c.uri);
    }
    EXPECT_EQ(LineDatabaseKey("postgresql:///it's?host=/run/a%20b"), "host='/run/a b' dbname='it\\'s'");
    EXPECT_FALSE(LineDatabaseKey("postgresql://").empty()) << "all defaults is still a database";

    EXPECT_EQ(LineDatabaseName(key), "line-server/chips");
    EXPECT_EQ(LineDatabaseName(LineDatabaseKey("postgresql:///it's?host=/run/a%20b")), "/run/a b/it's");
    EXPECT_EQ(LineDatabaseName(LineDatabaseKey("postgresql://")), "(default host)/(default database)");
    EXPECT_EQ(LineDatabaseName("postgresql://tavrel@line-server:5433/chips?sslmode=require"), "line-server/chips");
}

TEST(DatabaseTargetTest, StationFileOnlyForAnInstalledProgramWithItsFolderWritable) {
    const testing::TempDir folder;
    const std::string bin = folder.file("usr/bin"), station = folder.file("var/lib/tavrel200");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(station);
    const std::string perUser = PerUserDataFolder() + "station.sqlite";

    EXPECT_EQ(DefaultStationDatabase(bin + "/tavrel200-cli", bin, station), station + "/station.sqlite");
    // A build's own program is no installed one.
    EXPECT_EQ(DefaultStationDatabase(folder.file("build/src/cli/tavrel200-cli"), bin, station), perUser);
    // Installed, but the package's folder is missing.
    EXPECT_EQ(DefaultStationDatabase(bin + "/tavrel200-cli", bin, folder.file("var/lib/none")), perUser);
    if (::geteuid() != 0) {  // root writes anywhere
        ::chmod(station.c_str(), 0555);
        EXPECT_EQ(DefaultStationDatabase(bin + "/tavrel200-cli", bin, station), perUser);
        ::chmod(station.c_str(), 0755);
    }
}

}  // namespace
}  // namespace tavrel
