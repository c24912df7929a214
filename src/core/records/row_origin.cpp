/*
 * Finds the host's name and checks a typed origin text before it goes into rows.
 */
#include "records/row_origin.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "records/production_record.h"

namespace tavrel {

std::string HostName() {
    // One byte more than gethostname may fill, and zeroed, so the name ends even when cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::string OriginTextProblem(const std::string& text) {
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; };
    if (std::any_of(text.begin(), text.end(), control)) return "holds a control character (a line break, a tab)";
    if (ValidUtf8(text) != text) return "is not UTF-8 text";
    return {};
}

}  // namespace tavrel
