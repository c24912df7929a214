/*
 * Converts between UTC seconds and calendar fields through the C library, without using the local
 * time zone.
 */
#include "records/calendar_time.h"

namespace tavrel {

std::string UtcText(std::time_t seconds) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::time_t> CalendarSeconds(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm carries an impossible day into the next month instead of failing: 30 February 2026
    // becomes 2 March, so the day and month read back no longer match.
    const std::time_t seconds = timegm(&fields);
    std::tm back{};
    gmtime_r(&seconds, &back);
    if (back.tm_mday != day || back.tm_mon != month - 1) return std::nullopt;
    return seconds;
}

}  // namespace tavrel
