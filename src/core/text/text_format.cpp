/*
 * Text is formatted into a stack buffer first, and a second pass runs only when the result is too
 * long for it.
 */
#include "text/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace tavrel {

std::string Printf(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (length < 0) {
        va_end(again);
        return text;
    }
    // The terminator needs a place too, so 255 characters is the longest result taken here.
    if (static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t count, const char* after) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += Printf("%02X", bytes[i]) + after;
    return text;
}

}  // namespace tavrel
