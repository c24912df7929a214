#pragma once
// Ids a station makes for its rows and runs: random enough that two stations never make
// the same one, so a row sent twice to the line's server is known by its id.

#include <string>

namespace tavrel {

// A random UUID (version 4), lower-case text "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewUuid();

}  // namespace tavrel
