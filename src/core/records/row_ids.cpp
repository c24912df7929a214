#include "records/row_ids.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>

#include "text/text_format.h"

namespace tavrel {
namespace {

using UuidBytes = std::array<std::uint8_t, 16>;

// The kernel's random bytes; /dev/urandom where getrandom is missing (an old kernel or
// a sandbox that forbids it), and the library's source as the last resort: a row without
// an id would be a row lost.
UuidBytes RandomBytes() {
    UuidBytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
        else if (got < 0 && errno != EINTR) break;
    }
    if (filled == bytes.size()) return bytes;
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    if (urandom.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return bytes;
    std::random_device device;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
    return bytes;
}

}  // namespace

std::string NewUuid() {
    UuidBytes bytes = RandomBytes();
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += Printf("%02x", bytes[i]);
    }
    return text;
}

}  // namespace tavrel
