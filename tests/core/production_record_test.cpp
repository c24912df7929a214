// Record fields: text that is not UTF-8 never reaches a line system's CSV reader as such.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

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

}  // namespace
}  // namespace tavrel
