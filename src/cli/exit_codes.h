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
inline constexpr int kExitSetup = 5;         // the line's database gave no serial numbers (run: unreachable, or the pool
                                             // named refused; pool create: refused), or none to read (trace, report)
inline constexpr int kExitSignalBase = 128;  // 128 + the signal's number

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
    "  5      run: no chip started for want of a serial number from --serial-pool: the\n"
    "         line database unreachable and no leased numbers left in hand, or a pool\n"
    "         name refused (another pool of the part there, a name differing only in\n"
    "         case, the line server's pool named in the station's file); pool create:\n"
    "         the pool refused; trace, report: the chips' database not there,\n"
    "         unreadable or unreachable\n"
    "  128+N  run: ended by signal N\n";

// Says what is wrong with the arguments on standard error; returns kExitUsage.
int UsageError(const std::string& problem);

}  // namespace tavrel::cli
