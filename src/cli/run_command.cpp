#include "run_command.h"

#include <QCoreApplication>
#include <clocale>
#include <memory>
#include <optional>

#include "exit_codes.h"
#include "run_arguments.h"
#include "run_session.h"

namespace tavrel::cli {

int RunRun(const RunOptions& options, std::FILE* out) {
    std::optional<ReadAddressRange> readRange;
    if (auto problem = CheckArguments(options, readRange)) return UsageError(*problem);
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tavrel200-cli";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Numbers in records and JSON are written with a point, whatever the environment says.
    std::setlocale(LC_NUMERIC, "C");
    RunSession run(out, options, readRange);
    return run.Execute();
}

}  // namespace tavrel::cli
