#pragma once
// What a programmer says it is: the identity text of its reply to the handshake, and the
// firmware version in it. The host and the simulator read it the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

inline constexpr std::size_t kIdentityTextAt = 28;  // in the decoded reply frame

// The identity text of a decoded identity reply, and its version token ("V2.1").
std::string IdentityText(const std::uint8_t* frame, std::size_t length);
std::string VersionToken(std::string_view identity);
// A token older than the firmware file's version; no token counts as older than any,
// and without a firmware version nothing is older.
bool VersionOlder(std::string_view token, std::string_view firmwareVersion);

}  // namespace tavrel
