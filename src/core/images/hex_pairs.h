#pragma once
// The digit rule of both record formats as an inlined table: a call per digit pair took
// a fifth of the read time. Tests hold it to HexPairValue for every pair of characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrel::hex_pairs {

inline constexpr std::array<std::uint8_t, 256> kDigit = [] {
    std::array<std::uint8_t, 256> digits{};
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        digits[code] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z'   ? c - 'A' + 10
                                                 : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                                                        : c - '0');
    }
    return digits;
}();

// Every pair of characters at once: one lookup per data byte on the hot path.
inline const std::array<std::uint8_t, 65536> kPair = [] {
    std::array<std::uint8_t, 65536> pairs{};
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second)
            pairs[first << 8 | second] = static_cast<std::uint8_t>(kDigit[first] * 16 + kDigit[second]);
    return pairs;
}();

inline std::uint8_t PairAt(const char* p) {
    return kPair[static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1])];
}

// Pairs of digits from a start position; a short line runs out instead of being read past.
class PairCursor {
public:
    PairCursor(std::string_view line, std::size_t start) : line_(line), position_(start) {}
    bool Next(std::uint8_t& value) {
        if (Left() == 0) return false;
        value = PairAt(line_.data() + position_);
        position_ += 2;
        return true;
    }
    std::size_t Left() const { return position_ >= line_.size() ? 0 : (line_.size() - position_) / 2; }
    const char* Here() const { return line_.data() + position_; }
    void Skip(std::size_t pairs) { position_ += 2 * pairs; }
    // Nothing but blanks after the last pair read: text there is damage, not padding.
    bool OnlyBlanksLeft() const {
        for (std::size_t i = position_; i < line_.size(); ++i)
            if (line_[i] != ' ' && line_[i] != '\t') return false;
        return true;
    }

private:
    std::string_view line_;
    std::size_t position_;
};

}  // namespace tavrel::hex_pairs
