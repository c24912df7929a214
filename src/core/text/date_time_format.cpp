/*
 * Formatting cuts a pattern into runs of one repeated character and turns each run into a field,
 * with the run's length choosing the padding. The short date and long time take their patterns
 * from the clock's formats and their time from its virtual now(). The system clock reads calendar
 * time and elapsed time from separate sources.
 */
#include "text/date_time_format.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tavrel {
namespace {

// At least 1 for an index inside the text, which keeps FormatDateTime's loop moving.
std::size_t RunLength(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] == text[at]) ++end;
    return end - at;
}

std::string Padded(int value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string FormatField(char letter, std::size_t run, const LocalDateTime& when) {
    switch (letter) {
    case 'y':
        // Fewer than four letters give the last two digits: 2007 becomes 07.
        return run >= 4 ? Padded(when.year, 4) : Padded(when.year % 100, 2);
    case 'M': return Padded(when.month, run >= 2 ? 2 : 1);
    case 'd': return Padded(when.day, run >= 2 ? 2 : 1);
    case 'H': return Padded(when.hour, run >= 2 ? 2 : 1);
    case 'h': {
        // Midnight and noon both read 12; 13 becomes 1.
        const int hour12 = when.hour % 12 == 0 ? 12 : when.hour % 12;
        return Padded(hour12, run >= 2 ? 2 : 1);
    }
    case 'm': return Padded(when.minute, run >= 2 ? 2 : 1);
    case 's': return Padded(when.second, run >= 2 ? 2 : 1);
    default: return std::string(run, letter);
    }
}

}  // namespace

std::string FormatDateTime(const std::string& pattern, const LocalDateTime& when) {
    std::string out;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t run = RunLength(pattern, at);
        out += FormatField(pattern[at], run, when);
        at += run;
    }
    return out;
}

std::string Clock::shortDate() const { return FormatDateTime(formats.shortDate, now()); }
std::string Clock::longTime() const { return FormatDateTime(formats.longTime, now()); }

void SystemClock::pause(int milliseconds) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Steady, so setting the system time does not disturb it; only the difference between two readings
// means anything.
std::uint64_t SystemClock::monotonicMicroseconds() const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

LocalDateTime SystemClock::now() const {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace tavrel
