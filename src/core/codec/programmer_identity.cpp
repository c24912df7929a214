/*
 * Reads the firmware version out of a programmer's identity reply and ranks it against another
 * version. The text is taken from the decoded frame, the token is picked from that text, and the
 * token is then compared. A reply too short for any text yields an empty string, which passes
 * through as an empty token.
 */
#include "codec/programmer_identity.h"

#include <algorithm>

#include "codec/frame_codec.h"

namespace tavrel {
namespace {

constexpr std::size_t kIdentityTextMax = 127;
constexpr std::size_t kVersionTokenMax = 8;

}  // namespace

std::string IdentityText(const std::uint8_t* frame, std::size_t length) {
    std::string text;
    if (length < ReplyFrame::kMinLength) return text;
    // The text ends before the two checksum bytes, when the programmer sends no NUL after it.
    const std::size_t dataEnd = length - 2;
    if (dataEnd <= kIdentityTextAt) return text;
    const std::size_t payload = ReadU16(frame + ReplyFrame::kPayloadLength);
    // A 40-byte frame leaves at most 10 characters, from 28 to 37.
    const std::size_t limit = std::min({dataEnd - kIdentityTextAt, payload + 1, kIdentityTextMax});
    for (std::size_t i = 0; i < limit; ++i) {
        const std::uint8_t c = frame[kIdentityTextAt + i];
        if (c < 0x20 || c > 0x7F) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

std::string VersionToken(std::string_view identity) {
    // Starts at 1 because a blank must precede the V: "X V2.1, Y" gives "V2.1".
    for (std::size_t i = 1; i < identity.size(); ++i) {
        if (identity[i] != 'V' || identity[i - 1] != ' ') continue;
        std::size_t end = i;
        while (end < identity.size() && identity[end] != ' ' && identity[end] != ',' && end - i < kVersionTokenMax)
            ++end;
        return std::string(identity.substr(i, end - i));
    }
    return {};
}

bool VersionOlder(std::string_view token, std::string_view firmwareVersion) {
    if (firmwareVersion.empty()) return false;
    if (token.empty()) return true;
    // Characters are compared, not numbers: "V1.10" is older than "V1.9" because '1' sorts before
    // '9'. A token that is a prefix of the other version is not older.
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto ours = static_cast<unsigned char>(i < firmwareVersion.size() ? firmwareVersion[i] : '\0');
        const auto theirs = static_cast<unsigned char>(token[i]);
        if (theirs != ours) return theirs < ours;
    }
    return false;
}

}  // namespace tavrel
