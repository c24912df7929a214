// Record fields: text that is not UTF-8 never reaches a line system's CSV reader as such.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "records/production_record.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

struct Utf8Case {
    const char* in;
    const char* out;
};

TEST(ValidUtf8, keepsValidTextAndReplacesEachByteThatStartsNoSequence) {
    const Utf8Case cases[] = {
        {"plain", "plain"},
        {"芯片 1 ：操作超时！", "芯片 1 ：操作超时！"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                   // four bytes
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                            // never valid
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // overlong NUL
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE8\x8A", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // cut short at the end
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    };
    for (const Utf8Case& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST(CsvField, quotesOnlyWhatANaiveSplitWouldBreak) {
    EXPECT_EQ(CsvField("OK"), "OK");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField(" edge"), "\" edge\"");
    EXPECT_EQ(CsvField("bad\xFF"), "bad\xEF\xBF\xBD");
}

ChipResult RowSaying(const std::string& message) {
    ChipResult row;
    row.channel = 1;
    row.operation = "auto";
    row.ok = true;
    row.message = message;
    return row;
}

// Two runs append to one record at once; one of them cannot write a byte (its file-size
// limit lies below the file) and cuts back after every try. The other's rows all stay,
// whole and in order: a cut-back never takes away a row appended meanwhile.
TEST(CsvRecord, twoWritersNeverCutEachOthersRows) {
    testing::TempDir dir;
    const std::string path = dir.file("chips.csv");
    std::string error;
    {
        CsvRecord header;
        ASSERT_TRUE(header.Open(path, error)) << error;
    }
    constexpr int kRows = 150;
    // The failing writer tries for as long as the other one writes: until this pipe's
    // only write end, the other writer's, closes.
    int writing_[2];
    ASSERT_EQ(::pipe2(writing_, O_NONBLOCK), 0);
    const pid_t writing = ::fork();
    ASSERT_GE(writing, 0);
    if (writing == 0) {
        ::close(writing_[0]);
        CsvRecord record;
        if (!record.Open(path, error)) ::_exit(2);
        for (int i = 0; i < kRows; ++i)
            if (!record.Append(RowSaying("row " + std::to_string(i)))) ::_exit(3);
        ::_exit(0);
    }
    ::close(writing_[1]);
    const pid_t failing = ::fork();
    ASSERT_GE(failing, 0);
    if (failing == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1, 1};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CsvRecord record;
        if (!record.Open(path, error)) ::_exit(2);
        char byte;
        for (int i = 0; i < 10000000 && ::read(writing_[0], &byte, 1) != 0; ++i)
            if (record.Append(RowSaying("never"))) ::_exit(3);
        ::_exit(0);
    }
    ::close(writing_[0]);
    for (pid_t child : {failing, writing}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child << " status " << status;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::istringstream lines(content.str());
    std::string line;
    std::getline(lines, line);  // the header
    int next = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.back(), '\r');
        const std::string expected = ",row " + std::to_string(next) + ",";
        ASSERT_NE(line.find(expected), std::string::npos) << "row " << next << " lost; found: " << line;
        ++next;
    }
    EXPECT_EQ(next, kRows);
}

struct TailCase {
    const char* what;
    std::string before;
    std::size_t kept;  // bytes of `before` left in place
};

// A run killed with the disk full or an older writer may leave part of a row: the next
// run appends after the last whole line, however long the broken tail (past the size it
// reads the file's end in), and a file with no whole line gets its header anew.
TEST(CsvRecord, opensAfterTheLastWholeLine) {
    const std::string header =
        "time,channel,port,operation,result,status,message,part,file,file_checksum,chip_crc_acc,serial_number,"
        "elapsed_s,outcome,chip_uid\r\n";
    const std::string row = "2026-12-15T10:04:05+01:00,1,/dev/ttyUSB0,auto,OK,0,ok,P,a.hex,0x1,0x1/0x1,,0.001\r\n";
    const TailCase cases[] = {
        {"whole rows", header + row + row, header.size() + 2 * row.size()},
        {"part of a row", header + row + "2026-12-15T10:04", header.size() + row.size()},
        {"a broken tail longer than a read", header + row + std::string(10000, 'x'), header.size() + row.size()},
        {"a tail of exactly one read", header + std::string(4096, 'x'), header.size()},
        {"part of the header", "time,chan", 0},
    };
    for (const TailCase& c : cases) {
        testing::TempDir dir;
        const std::string path = dir.write("chips.csv", c.before);
        CsvRecord record;
        std::string error;
        ASSERT_TRUE(record.Open(path, error)) << c.what << ": " << error;
        EXPECT_EQ(record.cutBytes(), c.before.size() - c.kept) << c.what;
        ASSERT_TRUE(record.Append(RowSaying("next"))) << c.what;
        const std::string after = testing::TempDir::read(path);
        const std::string kept = c.kept == 0 ? header : c.before.substr(0, c.kept);
        EXPECT_EQ(after.substr(0, kept.size()), kept) << c.what;
        EXPECT_EQ(std::count(after.begin() + static_cast<long>(kept.size()), after.end(), '\n'), 1) << c.what;
    }
}

// A record grows for years: opening it reads its end, not all of it. A sparse 1 GiB file
// opens in a child whose address space is far smaller.
TEST(CsvRecord, opensARecordLargerThanTheMemoryItMayUse) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#else
    testing::TempDir dir;
    const std::string path = dir.file("chips.csv");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        constexpr off_t kSize = off_t{1} << 30;
        ASSERT_EQ(::pwrite(fd, "\n", 1, kSize - 1), 1);
        ::close(fd);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        try {
            CsvRecord record;
            std::string error;
            ::_exit(record.Open(path, error) && record.cutBytes() == 0 ? 0 : 1);
        } catch (...) {
            ::_exit(2);  // out of memory
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#endif
}

}  // namespace
}  // namespace tavrel
