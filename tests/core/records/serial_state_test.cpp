// The line's serial-state file: what it refuses, whom its lock stops, and what a write cut
// short leaves.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app_fixture.h"
#include "file_faults.h"
#include "records/serial_state.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

class SerialStateTest : public testing::AppFixture {
public:
    void SetUp() override {
        SelectPart("FG8190Sxx");
        app->main.CheckBoxSN.setChecked(true);
        app->settings.snValue = 0x100;
    }
    // A file as a run for another part or start value leaves it.
    void MakeState(const std::string& path, const std::string& part, std::uint32_t start, std::uint64_t next) {
        const std::string ourPart = app->chip.PartName;
        const std::uint32_t ourStart = app->settings.snValue;
        app->chip.PartName = part;
        app->settings.snValue = start;
        SerialState other;
        ASSERT_TRUE(other.Open(*app, path)) << other.error();
        ASSERT_TRUE(other.Store(next));
        app->chip.PartName = ourPart;
        app->settings.snValue = ourStart;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    testing::TempDir folder;
};

TEST_F(SerialStateTest, newFile_holdsTheProjectsStartForItsPartAndHonoursTheUmask) {
    const mode_t before = ::umask(027);
    SerialState state;
    const bool opened = state.Open(*app, folder.file("line.sn"));
    ::umask(before);
    ASSERT_TRUE(opened) << state.error();
    struct stat st {};
    ASSERT_EQ(::stat(folder.file("line.sn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const auto line = SerialState::Read(folder.file("line.sn"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->next, 0x100u);
    EXPECT_EQ(line->start, 0x100u);
    EXPECT_EQ(line->part, "FG8190Sxx");
    EXPECT_EQ(Names(), (std::vector<std::string>{"line.sn"}));  // no lock file beside it
}

TEST_F(SerialStateTest, fileThatCannotBeUsed_isRefusedWithTheReasonAndNothingLeftBehind) {
    const struct {
        const char* name;
        std::function<void(SerialStateTest&, const std::string&)> make;
        std::vector<const char*> said;
    } cases[] = {
        {"another part", [](SerialStateTest& t, const std::string& p) { t.MakeState(p, "LKS32MC088C8Tx", 0x100, 0x120); },
         {"part LKS32MC088C8Tx", "part FG8190Sxx"}},
        {"another start", [](SerialStateTest& t, const std::string& p) { t.MakeState(p, "FG8190Sxx", 0x5000, 0x5010); },
         {"start value 0x00005000", "start value 0x00000100"}},
        {"a start the file has not reached",
         [](SerialStateTest& t, const std::string& p) { t.MakeState(p, "FG8190Sxx", 0x80, 0xF0); },
         {"start value 0x00000080", "start value 0x00000100"}},
        {"used up", [](SerialStateTest& t, const std::string& p) { t.MakeState(p, "FG8190Sxx", 0x100, 0x100000000); },
         {"used up"}},
        {"no number", [](SerialStateTest& t, const std::string& p) { t.folder.write(std::filesystem::path(p).filename().string(), "twelve\n"); },
         {"does not hold a serial number"}},
        {"unresolved write", [](SerialStateTest& t, const std::string& p) {
             t.folder.write(std::filesystem::path(SerialState::UnresolvedMarker(p)).filename().string(), "disk full\n"); },
         {"earlier write of it failed (disk full)", ".unresolved"}},
        {"no folder", [](SerialStateTest&, const std::string&) {}, {"cannot open it"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(++n);
        const std::string path = c.name == std::string("no folder") ? folder.file("missing/" + name) : folder.file(name);
        c.make(*this, path);
        const std::vector<std::string> before = Names();
        SerialState state;
        EXPECT_FALSE(state.Open(*app, path)) << c.name;
        for (const char* part : c.said) EXPECT_NE(state.error().find(part), std::string::npos) << c.name << ": " << state.error();
        EXPECT_EQ(Names(), before) << c.name;
        EXPECT_EQ(app->settings.snValue, 0x100u) << c.name;
    }
}

// A project saved after chips took numbers starts from one the file has passed: it is the
// same line's, and the file's number holds.
TEST_F(SerialStateTest, projectSavedDuringTheRun_continuesFromTheFile) {
    MakeState(folder.file("line.sn"), "FG8190Sxx", 0x80, 0x140);
    SerialState state;
    ASSERT_TRUE(state.Open(*app, folder.file("line.sn"))) << state.error();
    EXPECT_EQ(app->settings.snValue, 0x140u);
}

TEST_F(SerialStateTest, bareNumber_isTheNextNumberAndIsWrittenBackWithThePart) {
    folder.write("line.sn", "0x00000150\r\n");
    SerialState state;
    ASSERT_TRUE(state.Open(*app, folder.file("line.sn"))) << state.error();
    EXPECT_EQ(app->settings.snValue, 0x150u);
    const auto line = SerialState::Read(folder.file("line.sn"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->next, 0x150u);
    EXPECT_EQ(line->part, "FG8190Sxx");
}

// The lock is the file's: a hard link or a symbolic link to it meets it, also after writes.
TEST_F(SerialStateTest, linksToOneFile_shareOneLock) {
    const std::string path = folder.file("line.sn"), hard = folder.file("hard.sn"), soft = folder.file("soft.sn");
    SerialState first;
    ASSERT_TRUE(first.Open(*app, path)) << first.error();
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), soft.c_str()), 0);
    ASSERT_TRUE(first.Store(0x101));
    ASSERT_TRUE(first.Store(0x102));
    for (const std::string& name : {path, hard, soft}) {
        SerialState second;
        EXPECT_FALSE(second.Lock(name)) << name;
        EXPECT_NE(second.error().find("in use by another run"), std::string::npos) << second.error();
    }
    first.Release();
    SerialState second;
    ASSERT_TRUE(second.Open(*app, hard)) << second.error();
    EXPECT_EQ(app->settings.snValue, 0x102u);
}

// A write that failed under one name leaves the file unresolved under every name a link
// gives it (the one followed, the one it follows): none of them hands numbers out again.
TEST_F(SerialStateTest, failedWriteThroughALink_isUnresolvedByEitherName) {
    const std::string path = folder.file("line.sn"), soft = folder.file("soft.sn");
    ASSERT_EQ(::symlink(path.c_str(), soft.c_str()), 0);
    for (const auto& [written, other] : {std::pair{soft, path}, std::pair{path, soft}}) {
        SCOPED_TRACE(written);
        std::filesystem::remove(path);
        for (const std::string& name : {path, soft}) std::filesystem::remove(SerialState::UnresolvedMarker(name));
        {
            SerialState made;
            ASSERT_TRUE(made.Open(*app, path)) << made.error();
        }
        {
            SerialState state;
            ASSERT_TRUE(state.Open(*app, written)) << state.error();
            testing::FileSizeLimit full(4);
            ASSERT_FALSE(state.Store(0x101));
        }
        SerialState next;
        EXPECT_FALSE(next.Lock(other));
        EXPECT_NE(next.error().find("an earlier write of it failed"), std::string::npos) << next.error();
    }
}

// Lines are written in turn: a write cut short spoils only the newer line, and the file
// still says the number before it, which no chip was given.
TEST_F(SerialStateTest, writeCutShort_leavesTheNumberBeforeIt) {
    const std::string path = folder.file("line.sn");
    {
        SerialState state;
        ASSERT_TRUE(state.Open(*app, path)) << state.error();
        ASSERT_TRUE(state.Store(0x101));
        ASSERT_TRUE(state.Store(0x102));
    }
    std::string text = testing::TempDir::read(path);
    const std::size_t newest = text.find("next=0x00000102");
    ASSERT_NE(newest, std::string::npos);
    text[newest + 14] = '7';  // a torn write: 0x00000107, its sum no longer matching
    folder.write("line.sn", text);
    const auto line = SerialState::Read(path);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->next, 0x101u);
}

}  // namespace
}  // namespace tavrel
