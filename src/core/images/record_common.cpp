#include "images/object_records.h"

#include <algorithm>

namespace tavrel {

void DroppedBytes::Add(std::uint32_t address) {
    ++count;
    lowAddress = std::min(lowAddress, address);
    highAddress = std::max(highAddress, address);
}

void StoreByte(const ImageTarget& target, std::uint32_t address, std::uint8_t value, DroppedBytes& dropped) {
    // Wrapping on purpose: an address below base lands far above the image and is dropped.
    const std::uint32_t index = address - target.base;
    if (index < target.image.size()) {
        target.image[index] = value;
    } else {
        dropped.Add(address);
    }
}

std::uint8_t HexPairValue(char first, char second) {
    // No character is rejected: a stray one still yields a value, and the record's
    // checksum is what catches it.
    const auto digit = [](char c) -> unsigned {
        if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
        return static_cast<unsigned>(c - '0');  // wraps for c < '0'; only the low 8 bits count
    };
    return static_cast<std::uint8_t>(digit(first) * 16 + digit(second));
}

}  // namespace tavrel
