/*
 * Feeds one table of strings to StrToInt64 and StrToInt and checks each row against both widths.
 * An empty optional means that width must throw ConvertError, so one row can demand a value from
 * one function and a refusal from the other. A second test fixes the exact message of the
 * exception.
 */
#include "text/integer_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace tavrel {
namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int64_t> as64;
    std::optional<std::int32_t> as32;
};

TEST(IntegerText, readsByTheOneRule) {
    const IntegerCase cases[] = {
        {"12", 12, 12},
        {"   12", 12, 12},
        {"-5", -5, -5},
        {"+7", 7, 7},
        {"0x1F", 31, 31},
        {"0X1f", 31, 31},
        {"x10", 16, 16},
        {"X10", 16, 16},
        {"$FF", 255, 255},
        {"-$10", -16, -16},
        {"4294967297", 4294967297LL, std::nullopt},  // 2^32 + 1: only a 64-bit read takes it
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", -2147483648LL, INT32_MIN},
        {"2147483648", 2147483648LL, std::nullopt},
        {"$FFFFFFFF", 0xFFFFFFFFLL, -1},  // a bit pattern: the same 32 bits
        {"0x100000000", 0x100000000LL, std::nullopt},
        {"0xFFFFFFFFFFFFFFFF", -1, std::nullopt},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"12 ", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"$", std::nullopt, std::nullopt},
        {"- 5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"0x1G", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        // All rows share the same checks below, so this trace is what ties a failure to its text.
        SCOPED_TRACE(c.text);
        if (c.as64) EXPECT_EQ(StrToInt64(c.text), *c.as64);
        else EXPECT_THROW(StrToInt64(c.text), ConvertError);
        // Not just the 64-bit value with a range check: "$FFFFFFFF" gives 4294967295 above and -1
        // here, while decimal "2147483648" must throw.
        if (c.as32) EXPECT_EQ(StrToInt(c.text), *c.as32);
        else EXPECT_THROW(StrToInt(c.text), ConvertError);
    }
}

TEST(IntegerText, errorNamesTheText) {
    try {
        StrToInt("12a");
        // Reached only if StrToInt accepts the text; without it a missing exception would pass the
        // test.
        FAIL();
    } catch (const ConvertError& error) {
        EXPECT_STREQ(error.what(), "'12a' is not a valid integer value");
    }
}

}  // namespace
}  // namespace tavrel
