/*
 * Builds a complete firmware file in memory: a masked header, an XOR table, the scrambled body,
 * filler and a closing byte sum. FirmwareBody supplies plain bytes to pass in as the body.
 */
#pragma once
// Firmware files written straight from their layout, independent of the loader.

#include <cstdint>
#include <string>

#include "codec/firmware_file.h"
#include "codec/protocol_codes.h"
#include "wire.h"

namespace tavrel::testing {

inline std::string FirmwareFile(const std::string& version, std::uint16_t endAddress, const Bytes& body) {
    std::string file(7, '\0');
    for (int i = 0; i < 7; ++i) file[i] = static_cast<char>(kFirmwareMagic[i] ^ kFirmwareMagicKey);
    std::string versionField = version;
    // Fixes the field at eight bytes: a shorter version is padded with NULs, a longer one cut.
    versionField.resize(8, '\0');
    file += versionField;
    const std::uint16_t key = 0x5A3C;
    auto word = [&file](std::uint16_t w) {
        file.push_back(static_cast<char>(w & 0xFF));
        file.push_back(static_cast<char>(w >> 8));
    };
    word(key);
    word(endAddress ^ key);
    word(0 ^ key);
    word(0 ^ key);
    word(static_cast<std::uint16_t>(body.size()) ^ key);
    // Only the first 3290 bytes are stored; the rest stay zero, so body bytes from offset 3292 are
    // written unchanged until t wraps at 4096.
    Bytes table(4096, 0);
    for (std::size_t i = 0; i < 3290; ++i) table[i] = static_cast<std::uint8_t>(i * 7 + 1);
    file.append(table.begin(), table.begin() + 3290);
    const std::size_t stored = (body.size() + 15) / 16 * 16;
    std::size_t t = 0;
    for (std::size_t o = 0; o < stored; o += 4) {
        auto at = [&](std::size_t k) { return k < body.size() ? body[k] : std::uint8_t{0}; };
        file.push_back(static_cast<char>(at(o) ^ table[t]));
        file.push_back(static_cast<char>(at(o + 1) ^ table[t + 1]));
        file.push_back(static_cast<char>(at(o + 2) ^ table[t]));
        file.push_back(static_cast<char>(at(o + 3) ^ table[t + 1]));
        t = (t + 4) % 4096;
    }
    file.append(876, '\x11');
    // Covers every byte before it, so nothing may be appended between the sum and its four bytes.
    std::uint32_t sum = 0;
    for (char c : file) sum += static_cast<std::uint8_t>(c);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(sum >> (8 * i)));
    return file;
}

inline Bytes FirmwareBody(std::size_t size) {
    Bytes body(size);
    // The i / 256 term makes neighbouring pages differ: byte 0 is 0, byte 256 is 1281, kept as 1.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 5 + i / 256);
    return body;
}

}  // namespace tavrel::testing
