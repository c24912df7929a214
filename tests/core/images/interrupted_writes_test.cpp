// A save that cannot finish, because the disk fills up or the program is killed, leaves
// the file that was there before exactly as it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_fixture.h"
#include "file_faults.h"
#include "images/file_io.h"
#include "shell/object_file_commands.h"
#include "shell/project_commands.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

std::size_t FilesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class InterruptedWrites : public testing::AppFixture {
protected:
    testing::TempDir dir;
};

TEST_F(InterruptedWrites, aProjectSaveThatRunsOutOfDiskKeepsTheOldProjectAndSaysWhy) {
    SelectPart("LKS32MC088C8Tx");
    OpenObjectFile(*app, dir.write("firmware.bin", std::string(0x3000, '\x5A')), [] { return std::uint32_t{0}; });
    const std::string project = dir.write("setup.qdx", "the project of yesterday");
    fakes.prompts.shown.clear();
    bool saved = true;
    {
        testing::FileSizeLimit limit(4096);  // the project is some 70 KB
        saved = SaveProject(*app, project);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(testing::TempDir::read(project), "the project of yesterday");
    EXPECT_EQ(FilesIn(dir.path()), 2u);  // no temporary left beside it
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].kind, "error");
    EXPECT_NE(fakes.prompts.shown[0].text.find("File too large"), std::string::npos) << fakes.prompts.shown[0].text;
}

// Killed at any moment (no handler runs, nothing is cleaned up), a writer leaves either
// the old file or the whole new one under the name, never a part of either.
TEST(InterruptedWrite, aWriterKilledAtAnyMomentLeavesTheOldOrTheWholeNewFile) {
    testing::TempDir dir;
    const std::string target = dir.file("image.hex");
    const std::string old = "the image of yesterday";
    const std::string fresh(48u << 20, 'N');
    int caughtMidway = 0;
    for (const int delayUs : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000}) {
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        dir.write("image.hex", old);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            std::string error;
            ::_exit(ReplaceFile(target, fresh, error) ? 0 : 1);
        }
        ::usleep(static_cast<useconds_t>(delayUs));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        const std::string now = testing::TempDir::read(target);
        EXPECT_TRUE(now == old || now == fresh) << "after " << delayUs << " us: " << now.size() << " bytes";
        caughtMidway += FilesIn(dir.path()) > 1;  // its temporary copy was still being written
    }
    EXPECT_GT(caughtMidway, 0) << "no kill fell into a write; the test proved nothing";
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// A save to a pipe (or a device) is written where it is, never replaced by a file; a
// replaced file keeps its permissions.
TEST(ReplaceFile, writesPipesInPlaceAndKeepsAFilesMode) {
    testing::TempDir dir;
    const std::string fifo = dir.file("line.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    EXPECT_TRUE(ReplaceFile(fifo, "to the reader", error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 13);
    EXPECT_STREQ(got, "to the reader");
    ::close(reader);

    const std::string kept = dir.write("kept.bin", "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFile(kept, "new", error)) << error;
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(testing::TempDir::read(kept), "new");
}

}  // namespace
}  // namespace tavrel
