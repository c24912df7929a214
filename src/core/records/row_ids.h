#pragma once
// Ids a station gives its rows and runs: made where the row is born, so a row sent twice to
// the line's database is one row there.

#include <string>

namespace tavrel {

// A random UUID (version 4), as text: 36 characters, lower-case hex.
std::string NewUuid();

}  // namespace tavrel
