#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::cli {

// The arguments of "convert" and "project create|show|export", as parsed.
struct FileCommandOptions {
    std::string part;
    std::optional<std::uint32_t> offset;
    bool keepGoing = false;
    bool allowOutside = false;
    bool allowNoEnd = false;  // load a record file that has no end record
    bool quiet = false;    // no panel lines
    bool verbose = false;  // what was written, on standard error
    std::string nvmFile;
    std::vector<std::pair<std::string, std::string>> settings;  // --set CONTROL=VALUE
    std::string format;                                          // --format: hex, srec or bin
    std::string input, project, output;
};

// Each returns its exit code; out is standard output (the image goes there for "-").
int RunConvert(const FileCommandOptions& options, std::FILE* out);
int RunProjectCreate(const FileCommandOptions& options, std::FILE* out);
int RunProjectShow(const FileCommandOptions& options, std::FILE* out);
int RunProjectExport(const FileCommandOptions& options, std::FILE* out);

}  // namespace tavrel::cli
