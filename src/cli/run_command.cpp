/*
 * Checks the arguments first, then makes sure a Qt application exists and hands over to a
 * RunSession, whose exit code is returned; a usage problem ends the run before either is built.
 */
#include "run_command.h"

#include <QCoreApplication>
#include <clocale>
#include <memory>
#include <optional>

#include "exit_codes.h"
#include "run_arguments.h"
#include "run_output.h"
#include "run_session.h"

namespace tavrel::cli {

int RunRun(const RunOptions& options, std::FILE* out) {
    std::optional<ReadAddressRange> readRange;
    if (auto problem = CheckArguments(options, readRange)) return RunUsageError(*problem, options.json, out);
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so both are static and outlive it.
        static int argc = 1;
        static char name[] = "tavrel200-cli";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Numbers in records and JSON are written with a point, whatever the environment says.
    std::setlocale(LC_NUMERIC, "C");
    // Declared after application, so it is destroyed first, while Qt still runs.
    RunSession run(out, options, readRange);
    return run.Execute();
}

int RunUsageError(const std::string& problem, bool json, std::FILE* out) {
    const int code = UsageError(problem);
    if (json) {
        std::fprintf(out, "%s\n", UsageSummaryJson(problem).c_str());
        std::fflush(out);
    }
    return code;
}

}  // namespace tavrel::cli
