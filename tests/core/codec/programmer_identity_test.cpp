// The identity text and version token of a programmer's reply.

#include "codec/programmer_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/byte_order.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::IdentityReply;

TEST(IdentityText, tokenAndLimits) {
    EXPECT_EQ(VersionToken("Tavrel200KCP V2.1, 2015"), "V2.1");
    EXPECT_EQ(VersionToken("Tavrel200KCP V2.10.123456"), "V2.10.12");  // at most 8 characters
    EXPECT_EQ(VersionToken("Tavrel200KCPV2.1"), "");
    Bytes reply = IdentityReply(std::string(200, 'A'));
    EXPECT_EQ(IdentityText(reply.data(), reply.size()).size(), 127u);
}

// Without a NUL after the text, the text ends with the frame's data: the checksum bytes,
// printable or not, are never part of it.
TEST(IdentityText, endsBeforeTheChecksumWithoutATerminator) {
    const std::string text = "Tavrel200KCP V2.1";
    Bytes payload(20, 0);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.insert(payload.end(), {0, 0});  // the length field counts two bytes more
    Bytes reply = testing::ReplyFrameBytes(payload);
    reply.erase(reply.end() - 4, reply.end() - 2);  // ... which are not sent: no terminator
    WriteU16(reply.data() + reply.size() - 2, 0x4141);  // printable checksum bytes "AA"
    EXPECT_EQ(IdentityText(reply.data(), reply.size()), text);
    EXPECT_EQ(VersionToken(IdentityText(reply.data(), reply.size())), "V2.1");
}

}  // namespace
}  // namespace tavrel
