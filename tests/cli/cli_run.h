#pragma once
// Runs the command line in-process, as the program's main() would, and catches what it
// writes to standard output and standard error.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

namespace tavrel::cli {

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string ReadBack(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The whole command line in-process: words after the program's name, standard output
// and standard error caught.
inline CliRun Cli(const std::string& command, std::vector<std::string> args) {
    if (!command.empty()) args.insert(args.begin(), command);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fflush(stderr);
    const int savedStderr = ::dup(2);
    ::dup2(::fileno(err), 2);
    const int code = RunCommandLine(args, out);
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    return {code, ReadBack(out), ReadBack(err)};
}

}  // namespace tavrel::cli
