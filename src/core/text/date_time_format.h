#pragma once
#include <string>

#include "platform.h"

namespace tavrel {

// Formats with the letters of the usual locale patterns: yyyy yy, M MM (month), d dd,
// H HH h hh (hour), m mm (minute), s ss; every other character is copied.
std::string FormatDateTime(const std::string& pattern, const LocalDateTime& when);

// The machine's own clock, in local time.
class SystemClock final : public Clock {
public:
    LocalDateTime now() const override;
    void pause(int milliseconds) const override;
    std::uint64_t monotonicMicroseconds() const override;
};

}  // namespace tavrel
