/*
 * Settles the format of an image, tests early whether its destination can be written, and finally
 * writes it to a file or to the stream given. The filter number chosen first is what the writing
 * step later takes, and 0 stands for no usable format, with the problem text saying why.
 */
#include "output_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli_session.h"
#include "setup/image_saving.h"

namespace tavrel::cli {

OutputFormat ChooseOutputFormat(const std::string& output, const std::string& format) {
    if (format == "bin") return {1, {}};
    if (format == "hex") return {2, {}};
    if (format == "srec") return {3, {}};
    // An explicit format has already won over the file name by now: "bin" with an output of
    // "a.hex" gives filter 1.
    if (!format.empty()) return {0, "--format takes hex, srec or bin, not \"" + format + "\""};
    if (IsStandardOutput(output)) return {0, "writing to standard output (-) needs --format hex, srec or bin"};
    const int filter = OutputFilterFor(output);
    return {filter, filter == 0 ? UnknownOutputText(output) : std::string()};
}

std::string OutputNotWritable(const std::string& output) {
    if (IsStandardOutput(output)) return {};
    namespace fs = std::filesystem;
    // An existing file (or device, or pipe) is written in place or replaced beside itself;
    // a new one is made in its folder.
    std::error_code error;
    const bool exists = fs::exists(output, error);
    // A bare name such as "out.hex" has an empty parent path, so the current folder is tested
    // instead.
    const fs::path folder = fs::path(output).parent_path().empty() ? fs::path(".") : fs::path(output).parent_path();
    if (!exists && !fs::is_directory(folder, error)) return "the folder \"" + folder.string() + "\" does not exist";
    const std::string checked = exists ? output : folder.string();
    if (::access(checked.c_str(), W_OK) != 0) return "cannot write \"" + checked + "\": " + std::strerror(errno);
    return {};
}

bool WriteFlashOutput(const Station& station, const std::string& output, int filter, std::FILE* out) {
    std::string error;
    if (!IsStandardOutput(output)) {
        if (SaveFlashImage(station, output, filter, error)) return true;
        std::fprintf(stderr, "tavrel200-cli: cannot write \"%s\": %s\n", output.c_str(), error.c_str());
        return false;
    }
    const std::optional<std::string> content = FlashImageContent(station, filter);
    // The flush belongs to the test: fwrite may only have filled the buffer, and a full disk would
    // then show up first when it is emptied.
    if (content && std::fwrite(content->data(), 1, content->size(), out) == content->size() && std::fflush(out) == 0)
        return true;
    std::fprintf(stderr, "tavrel200-cli: cannot write the image to standard output\n");
    return false;
}

}  // namespace tavrel::cli
