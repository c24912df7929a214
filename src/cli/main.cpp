// tavrel200-cli: the same core as the desktop application, without windows.

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

namespace {

// A reader that went away (`| head`) has taken what it wanted; anything else that lost
// lines of standard output (a full disk) leaves a line system without its results.
bool StandardOutputLost() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return false;
    struct stat target {};
    const bool toReader = ::fstat(fileno(stdout), &target) == 0 && (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode));
    return !toReader;
}

// A run ended gracefully by a signal (its rows, summary and flushed output written, its
// ports closed) now dies by that signal, so a calling shell sees it, and a loop of runs
// stops as it would for any other program. Returns only if the signal did not end it.
void DieBySignalAfterGracefulEnd(int code) {
    const int signal = code - tavrel::cli::kExitSignalBase;
    if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP) return;
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit then fails the write, which is said (and a record row cut back),
    // rather than killing the program in the middle of a row.
    std::signal(SIGXFSZ, SIG_IGN);
    int code = tavrel::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), stdout);
    if (StandardOutputLost()) {
        std::fputs("tavrel200-cli: standard output could not be written: results were lost\n", stderr);
        if (code == tavrel::cli::kExitOk) code = tavrel::cli::kExitDataError;
    }
    DieBySignalAfterGracefulEnd(code);
    return code;
}
