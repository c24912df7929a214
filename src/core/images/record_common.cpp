#include "images/object_records.h"

#include <algorithm>

namespace tavrel {

namespace {

struct Span64 {
    std::uint64_t first, last;  // both included
};

// The outside part of piece given the chip's areas (or the image), in ascending pieces,
// each told whether it lies below the first area.
template <class Visit>
void ForEachOutsidePiece(const ImageTarget& target, Span64 piece, Visit visit) {
    Span64 windows[2];
    int count = 0;
    if (target.chipAreaCount > 0) {
        for (; count < target.chipAreaCount && count < 2; ++count)
            windows[count] = {target.chipAreas[count].first, target.chipAreas[count].last};
    } else if (!target.image.empty()) {
        windows[count++] = {target.base, std::uint64_t{target.base} + target.image.size() - 1};
    }
    const std::uint64_t firstArea = count > 0 ? windows[0].first : 0;
    std::uint64_t cursor = piece.first;
    for (int i = 0; i < count && cursor <= piece.last; ++i) {
        const Span64& w = windows[i];
        if (w.last < cursor) continue;
        if (w.first > piece.last) break;
        if (w.first > cursor) visit(Span64{cursor, w.first - 1}, cursor < firstArea);
        cursor = w.last + 1;
    }
    if (cursor <= piece.last) visit(Span64{cursor, piece.last}, cursor < firstArea);
}

}  // namespace

void AddressRun::Add(std::uint64_t first, std::uint64_t last) {
    count += last - first + 1;
    low = std::min(low, static_cast<std::uint32_t>(first));
    high = std::max(high, static_cast<std::uint32_t>(last));
}

void DataPlacement::AddData(const ImageTarget& target, std::uint32_t address, std::uint64_t count) {
    if (count == 0) return;
    total += count;
    // Addresses past 0xFFFFFFFF wrap to 0 as the bytes themselves do.
    const std::uint64_t end = std::uint64_t{address} + count - 1;
    Span64 pieces[2] = {{address, std::min<std::uint64_t>(end, 0xFFFFFFFF)}, {0, end - 0x100000000}};
    const int pieceCount = end > 0xFFFFFFFF ? 2 : 1;
    for (int i = 0; i < pieceCount; ++i) {
        dataLow = std::min(dataLow, static_cast<std::uint32_t>(pieces[i].first));
        dataHigh = std::max(dataHigh, static_cast<std::uint32_t>(pieces[i].last));
        ForEachOutsidePiece(target, pieces[i], [this](Span64 out, bool beforeFirstArea) {
            outside += out.last - out.first + 1;
            outsideLow = std::min(outsideLow, static_cast<std::uint32_t>(out.first));
            outsideHigh = std::max(outsideHigh, static_cast<std::uint32_t>(out.last));
            (beforeFirstArea ? below : above).Add(out.first, out.last);
        });
    }
}

void StoreByte(const ImageTarget& target, std::uint32_t address, std::uint8_t value) {
    // Wrapping on purpose: an address below base lands far above the image and is not stored.
    const std::uint32_t index = address - target.base;
    if (index < target.image.size()) target.image[index] = value;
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
