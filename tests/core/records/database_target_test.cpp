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
