#pragma once
// Where the engine takes the serial number it writes into a chip. The shell answers (the
// window's number, the line's serial-state file); the engine knows neither.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// A number given to a chip, or why none could be.
struct SerialNumberGrant {
    std::optional<std::uint32_t> number;
    std::string refusal;
};

class SerialNumberSource {
public:
    virtual ~SerialNumberSource() = default;
    // The number the chip on `channel` is to hold. Once given it is spent, whatever the chip
    // then does: it is kept (written durably where numbers are kept) before this returns.
    virtual SerialNumberGrant take(int channel) = 0;
    // Numbers for boxes that number their chips by themselves: every number from `first`
    // (the one the ranges were counted from) up to (not including) `next` is spent at once,
    // kept first. Refused unless `first` is still the next number to give: another program
    // may have given it since. Empty, or why not (nothing spent then).
    virtual std::string spendThrough(std::uint32_t first, std::uint64_t next) = 0;
    // Brings the running number up to the keeper's next, which another program sharing
    // the keeper may have moved on: empty, or why no number is in hand. Ranges are counted
    // from the running number only after this.
    virtual std::string catchUp() { return {}; }
    // Every number up to 0xFFFFFFFF has been given.
    virtual bool usedUp() const = 0;
};

}  // namespace tavrel
