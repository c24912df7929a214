#include "text/text_encoding.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(TextEncoding, utf8ToGbk) {
    EXPECT_EQ(Utf8ToGbk("文件 OK"), "\xCE\xC4\xBC\xFE OK");
    EXPECT_EQ(Utf8ToGbk("操作超时！"), "\xB2\xD9\xD7\xF7\xB3\xAC\xCA\xB1\xA3\xA1");
    EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(TextEncoding, unmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80z"), "a?z");  // an emoji has no GBK form
    EXPECT_EQ(Utf8ToGbk("a\xFFz"), "a?z");
    EXPECT_EQ(Utf8ToGbk("a\xE6\x96z\xE6"), "a?z?");  // cut short before ASCII and at the end
}

TEST(TextEncoding, roundTripsThroughGbk) {
    const std::string text = "芯片 1 ：操作超时！ Channel 3: 找到设备：Tavrel200KCP V2.0!";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(text)), text);
}

}  // namespace
}  // namespace tavrel
