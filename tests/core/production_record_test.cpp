// Record fields: text that is not UTF-8 never reaches a line system's CSV reader as such.

#include <gtest/gtest.h>

#include "records/production_record.h"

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

}  // namespace
}  // namespace tavrel
