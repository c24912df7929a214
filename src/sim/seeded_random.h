#pragma once
// The simulator's one source of chance: seeded, so a fault pattern repeats run after run.

#include <cstdint>
#include <random>

#include "platform.h"

namespace tavrel::sim {

class SeededRandom final : public tavrel::Random {
public:
    explicit SeededRandom(std::uint64_t seed)
        : engine_(static_cast<std::uint32_t>(seed ^ (seed >> 32))) {}

    std::uint8_t nextByte() override { return static_cast<std::uint8_t>(engine_() >> 24); }
    // A value 0 .. bound-1; bound 0 gives 0.
    std::uint32_t below(std::uint32_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
    }
    // True with probability p (never for p <= 0, always for p >= 1).
    bool chance(double p) {
        if (p <= 0.0) return false;
        if (p >= 1.0) return true;
        return std::uniform_real_distribution<double>(0.0, 1.0)(engine_) < p;
    }

private:
    std::mt19937 engine_;
};

}  // namespace tavrel::sim
