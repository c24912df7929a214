#pragma once
// Instants as rows keep them: UTC text to the second, and calendar fields checked as a
// calendar has them.

#include <ctime>
#include <optional>
#include <string>

namespace tavrel {

// "2026-12-18T09:30:00Z".
std::string UtcText(std::time_t seconds);

// The seconds of these UTC fields, or nothing when the calendar has no such day or time
// (30 February, hour 24) or the year lies outside 1970-9999.
std::optional<std::time_t> CalendarSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace tavrel
