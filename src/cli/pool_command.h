#pragma once
// "pool show|return|release": the line's serial-number pools and the blocks stations hold
// of them, in the chips' database (the line's server, or a station's own file).

#include <cstdio>
#include <string>

namespace tavrel::cli {

struct PoolOptions {
    std::string action;    // show, return or release
    std::string database;  // --db: sqlite:PATH, PATH.sqlite or a postgresql:// address
    std::string outbox;    // with a server: the station file that holds this station's blocks
    std::string pool;      // --pool
    std::string station;   // --station: this host's name unless given
};

int RunPoolCommand(const PoolOptions& options, std::FILE* out);

}  // namespace tavrel::cli
