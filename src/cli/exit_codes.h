#pragma once
// The exit codes of every command, and the one table that explains them (printed by
// --help; the manual page's EXIT STATUS says the same).

#include <string>

namespace tavrel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDataError = 1;     // a file or data error, a failed chip, a record not written
inline constexpr int kExitUsage = 2;         // the arguments; nothing was touched
inline constexpr int kExitNoProgrammer = 3;  // none connected, or fewer than --expect
inline constexpr int kExitNoneUsable = 4;    // ports were there, but none gave a programmer
inline constexpr int kExitSetup = 5;         // run: the station's own set-up started no chip (file, project, firmware,
                                             // serial state or pool, database, record, output); pool create: refused;
                                             // trace, report: the database not there or unreadable
inline constexpr int kExitSignalBase = 128;  // what a shell shows for a death by signal N: 128 + N

inline constexpr const char* kExitCodesText =
    "exit codes:\n"
    "  0      success: every started chip passed\n"
    "  1      a file or data error, a chip that failed or timed out, a record row that\n"
    "         could not be written, or standard output that lost lines; trace: a chip\n"
    "         the database holds no row of\n"
    "  2      a usage error (nothing was touched)\n"
    "  3      run: no programmer connected, or fewer than --expect answered (but one)\n"
    "  4      run: ports were found but none gave a programmer (each is named on\n"
    "         standard error with why)\n"
    "  5      run: no chip started because of the station's own set-up: the file,\n"
    "         project or firmware not loaded, the serial-state file refused, no serial\n"
    "         number from --serial-pool (the line database unreachable and no leased\n"
    "         numbers left in hand, or the pool refused), the record, the station\n"
    "         database or the read-flash output not openable; pool create: the pool\n"
    "         refused; trace, report: the chips' database not there, unreadable or\n"
    "         unreachable\n"
    "  128+N  run: ended by signal N (SIGINT, SIGTERM, SIGHUP): after the rows and the\n"
    "         summary are written and the ports closed, the program dies by the signal,\n"
    "         so a calling shell sees it and stops its loop\n";

// Says what is wrong with the arguments on standard error; returns kExitUsage.
int UsageError(const std::string& problem);

}  // namespace tavrel::cli
