// Any bytes as GenLogX.cfg in the program's folder, read at start-up into the log dialog.
// What the dialog then writes must read back into the same settings: writing, reading
// and writing again gives the same file.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "images/file_io.h"
#include "shell/log_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrel;
    const std::string path =
        fuzz::ScratchFile("GenLogX.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::FuzzApp fuzzApp;  // start-up reads the file
    App& app = fuzzApp.app();
    fuzz::Require(fuzzApp.fakes.prompts.shown.empty() || fuzzApp.fakes.prompts.shown.front().kind != "error",
                  "the configuration is read without an error box");

    std::string first, second, error;
    WriteLogConfiguration(app);
    fuzz::Require(ReadWholeFile(path, first, error), "the configuration is written");
    ReadLogConfiguration(app);
    WriteLogConfiguration(app);
    fuzz::Require(ReadWholeFile(path, second, error), "the configuration is written again");
    fuzz::Require(first == second, "a written configuration reads back as written");
    return 0;
}
