#include "file_commands.h"

#include <initializer_list>
#include <optional>

#include "chips/catalogue.h"
#include "cli_session.h"
#include "exit_codes.h"
#include "images/file_io.h"
#include "output_target.h"
#include "setup/image_saving.h"
#include "setup/project_setup.h"
#include "setup/setting_names.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel::cli {

namespace {

// Loads INPUT as "open object file" does, saying why when it did not load.
ObjectLoad LoadInput(CliSession& session, const FileCommandOptions& options, const std::string& input) {
    session.prompts().keepGoing = options.keepGoing;
    session.prompts().allowOutside = options.allowOutside;
    const ObjectLoad load = OpenObjectFile(session.station(), session.choices(), input,
                                           [&] { return session.BinOffset(options.offset); },
                                           CutFileAnswer(options.allowNoEnd));
    ReportLoadFailure(load);
    return load;
}

// The main flash (with a CPT part's option bytes in the text formats) to OUTPUT; a BIN
// file that would leave out option bytes the input carried is refused unless allowed.
bool WriteFlash(CliSession& session, const FileCommandOptions& options, int filter, std::FILE* out) {
    if (const std::string lost = OptionBytesNotSaved(session.station(), filter); !lost.empty()) {
        std::fprintf(stderr, "tavrel200-cli: %s%s\n", options.allowOutside ? "warning: " : "",
                     (lost + (options.allowOutside ? "" : " (--allow-outside writes it all the same)")).c_str());
        if (!options.allowOutside) return false;
    }
    if (!WriteFlashOutput(session.station(), options.output, filter, out)) return false;
    if (options.verbose)
        std::fprintf(stderr, "tavrel200-cli: wrote the main flash of \"%s\" to %s\n", session.station().chip.PartName.c_str(),
                     IsStandardOutput(options.output) ? "standard output" : ("\"" + options.output + "\"").c_str());
    return true;
}

// Panel lines go to standard output unless quiet, or unless the image goes there.
std::FILE* PanelStream(const FileCommandOptions& options, std::FILE* out) {
    if (options.quiet) return nullptr;
    return IsStandardOutput(options.output) ? stderr : out;
}

void PrintProject(std::FILE* out, const Station& station, int result) {
    const TargetChip& c = station.chip;
    const ProgrammingSettings& s = station.settings;
    auto line = [out](const char* name, const std::string& value) { std::fprintf(out, "%s: %s\n", name, value.c_str()); };
    auto hex = [](std::uint32_t v, int digits) { return Printf("0x%0*X", digits, v); };
    std::fprintf(out, "%s\n", ProjectResultText(result));
    line("part", "\"" + c.PartName + "\"");
    line("family", FamilyOf(c.Family).tag);
    line("catalogIndex", std::to_string(c.CatalogIndex));
    line("modelCode", hex(c.ModelCode, 2));
    line("familyCode", hex(c.FamilyCode, 2));
    line("flashKB", std::to_string(c.FlashKB));
    line("flashStart", hex(c.FlashStart, 8));
    line("flashEnd", hex(c.FlashEnd, 8));
    line("nvmSize", std::to_string(c.NvmSize));
    line("nvmStart", hex(c.NvmStart, 8));
    line("nvmEnd", hex(c.NvmEnd, 8));
    line("auxStart", hex(c.AuxStart, 8));
    line("pageSize", std::to_string(c.PageSize));
    line("pageCount", std::to_string(c.PageCount));
    line("optionDataLength", std::to_string(c.OptionDataLength));
    line("familyFlags", hex(c.FamilyFlags, 2));
    line("fileName", station.loadedFile.fileName);
    line("lowAddress", hex(station.loadedFile.lowAddress, 8));
    line("highAddress", hex(station.loadedFile.highAddress, 8));
    line("fileChecksum", hex(station.loadedFile.fileChecksum, 8));
    line("flashCrc", hex(station.checksums.flashCrc, 4));
    line("flashAcc", hex(station.checksums.flashAcc, 4));
    line("flashAcc32", hex(station.checksums.flashAcc32, 8));
    line("nvmCrc", hex(station.checksums.nvmCrc, 4));
    line("nvmAcc", hex(station.checksums.nvmAcc, 4));
    line("snFlags", hex(s.snFlags, 2));
    line("interfaceFlags", hex(s.interfaceFlags, 2));
    line("powerFlags", hex(s.powerFlags, 2));
    line("memoryFlags", hex(s.memoryFlags, 2));
    line("checkFlags", hex(s.checkFlags, 2));
    line("powerUpTime", std::to_string(s.powerUpTime));
    line("powerDownTime", std::to_string(s.powerDownTime));
    line("chipInTime", std::to_string(s.chipInTime));
    line("chipOutTime", std::to_string(s.chipOutTime));
    line("autoDetect", hex(s.autoDetect, 2));
    line("runTime", std::to_string(s.runTime));
    line("countLimitOn", hex(s.countLimitOn, 2));
    line("countLimit", std::to_string(s.countLimit));
    line("snEnabled", hex(s.snEnabled, 2));
    line("snSize", std::to_string(s.snSize));
    line("snIncrement", std::to_string(s.snIncrement));
    line("snAddress", hex(s.snAddress, 8));
    line("snValue", hex(s.snValue, 8));
    line("nvmWrite", std::to_string(s.nvmWrite));
    line("optionWrite", std::to_string(s.optionWrite));
}

// Loads a project quietly; the result code of reading it (or -1 when it did not open).
int LoadProjectQuietly(CliSession& session, const std::string& path) {
    const ProjectLoad load = LoadProject(session.station(), session.choices(), path);
    if (!load.opened) {
        std::fprintf(stderr, "tavrel200-cli: %s\n", load.message.c_str());
        return -1;
    }
    return load.result;
}

// Writing over a file this command reads would destroy it before (or while) it is read;
// compared by device and inode, so a link of either kind is caught too.
std::optional<std::string> OutputIsAnInput(const std::string& output, std::initializer_list<const std::string*> inputs) {
    if (IsStandardOutput(output)) return std::nullopt;
    for (const std::string* input : inputs)
        if (!input->empty() && SameFile(output, *input))
            return "\"" + output + "\" is the input file \"" + *input + "\": writing it would destroy what is read";
    return std::nullopt;
}

}  // namespace

int RunProjectCreate(const FileCommandOptions& options, std::FILE* out) {
    // A project is kept and loaded back by name: never a file called "-".
    if (IsStandardOutput(options.project)) return UsageError("project create needs a file name for PROJECT, not -");
    if (auto problem = OutputIsAnInput(options.project, {&options.input, &options.nvmFile})) return UsageError(*problem);
    // Checked before the input is read, so a bad setting costs nothing.
    CliSession session(PanelStream(options, out));
    for (const auto& [name, value] : options.settings)
        if (!FindSettingName(name)) return UsageError("--set: no control named " + name);
    if (!session.ChoosePartByName(options.part)) return kExitUsage;
    const ObjectLoad input = LoadInput(session, options, options.input);
    // A project is what a line programs from: never one made from a file with bad lines.
    if (!input.loaded || input.badLines > 0) return kExitDataError;
    if (!options.nvmFile.empty()) {
        const ObjectLoad nvm =
            LoadNvmDataFile(session.station(), session.choices(), options.nvmFile, CutFileAnswer(options.allowNoEnd));
        ReportLoadFailure(nvm);
        if (!nvm.loaded || nvm.badLines > 0) return kExitDataError;
    }
    for (const auto& [name, value] : options.settings)
        if (auto problem = ApplyNamedSetting(session.station(), session.choices(), name, value))
            return UsageError("--set: " + *problem);
    bool saved = false;
    try {
        saved = SaveProject(session.station(), session.choices(), options.project);
    } catch (const ConvertError& error) {
        session.prompts().error(error.what());  // a serial-number text that does not read
    }
    return saved ? kExitOk : kExitDataError;
}

int RunConvert(const FileCommandOptions& options, std::FILE* out) {
    const OutputFormat format = ChooseOutputFormat(options.output, options.format);
    if (format.filter == 0) return UsageError(format.problem);
    if (auto problem = OutputIsAnInput(options.output, {&options.input})) return UsageError(*problem);
    CliSession session(PanelStream(options, out));
    if (!session.ChoosePartByName(options.part)) return kExitUsage;
    const ObjectLoad input = LoadInput(session, options, options.input);
    // A stopped read writes nothing; with --keep-going the output is still written, and
    // the exit code still says lines were bad.
    if (!input.loaded) return kExitDataError;
    if (!WriteFlash(session, options, format.filter, out)) return kExitDataError;
    return input.badLines == 0 ? kExitOk : kExitDataError;
}

int RunProjectShow(const FileCommandOptions& options, std::FILE* out) {
    CliSession session(nullptr);
    const int result = LoadProjectQuietly(session, options.project);
    if (result < 0) return kExitDataError;
    if (result != kProjectOk) {
        std::fprintf(stderr, "tavrel200-cli: %s: %s\n", options.project.c_str(), ProjectResultText(result));
        return kExitDataError;
    }
    PrintProject(out, session.station(), result);
    return kExitOk;
}

int RunProjectExport(const FileCommandOptions& options, std::FILE* out) {
    const OutputFormat format = ChooseOutputFormat(options.output, options.format);
    if (format.filter == 0) return UsageError(format.problem);
    if (auto problem = OutputIsAnInput(options.output, {&options.project})) return UsageError(*problem);
    CliSession session(PanelStream(options, out));
    const int result = LoadProjectQuietly(session, options.project);
    if (result != kProjectOk) return kExitDataError;
    return WriteFlash(session, options, format.filter, out) ? kExitOk : kExitDataError;
}

}  // namespace tavrel::cli
