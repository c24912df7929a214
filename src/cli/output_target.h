#pragma once
// Where a command writes an image: a file, or standard output when OUTPUT is "-".

#include <cstdio>
#include <optional>
#include <string>

namespace tavrel {
class Station;
}

namespace tavrel::cli {

inline bool IsStandardOutput(const std::string& output) { return output == "-"; }

// The save filter (1 BIN, 2 Intel HEX, 3 S-record) from --format when given, else from
// OUTPUT's name; a usage problem when neither tells one.
struct OutputFormat {
    int filter = 0;
    std::string problem;
};
OutputFormat ChooseOutputFormat(const std::string& output, const std::string& format);

// Why OUTPUT could not be written (its folder missing or closed to us), or empty: asked
// before a chip is read, so a read is not thrown away for want of a place to put it.
std::string OutputNotWritable(const std::string& output);

// The main flash in that format to OUTPUT, or to out when OUTPUT is "-"; false with a
// message on standard error when it could not be written.
bool WriteFlashOutput(const Station& station, const std::string& output, int filter, std::FILE* out);

}  // namespace tavrel::cli
