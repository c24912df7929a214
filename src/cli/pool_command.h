#pragma once
// "pool create|show|return|release": the line's serial-number pools and the blocks
// stations hold of them, in the chips' database (the line's server, or a station's own file).

#include <cstdio>
#include <string>

namespace tavrel::cli {

struct PoolOptions {
    std::string action;    // create, show, return or release
    std::string database;  // --db: sqlite:PATH, PATH.sqlite or a postgresql:// address
    std::string outbox;    // with a server: the station file that holds this station's blocks
    std::string pool;      // --pool
    std::string station;   // --station: this host's name unless given
    std::string project;   // create: the project whose part, start value and step the pool takes
    std::string start;     // create: the first number, when not the project's
};

int RunPoolCommand(const PoolOptions& options, std::FILE* out);

}  // namespace tavrel::cli
