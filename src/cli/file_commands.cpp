#include "file_commands.h"

#include <optional>

#include "chips/catalogue.h"
#include "cli_session.h"
#include "images/object_files.h"
#include "images/project_file.h"
#include "shell/integer_text.h"
#include "shell/settings_panel.h"
#include "shell/text_format.h"

namespace tavrel::cli {

const char* const kFileCommandsUsage =
    "  convert --part NAME [--offset ADDR] [--keep-going] [--allow-outside] INPUT OUTPUT\n"
    "             load INPUT for the part and write its main flash to OUTPUT; the format\n"
    "             follows each name: .hex .ihx .ihex Intel HEX; .s19 .s28 .s37 .s1 .s2 .s3\n"
    "             .srec .mot .mhx .sx .exo S-record; .bin raw binary\n"
    "             --allow-outside: load INPUT even when part of its data lies outside the part\n"
    "  project create --part NAME [--offset ADDR] [--nvm FILE] [--allow-outside] [--set CONTROL=VALUE]...\n"
    "                 INPUT PROJECT.qdx\n"
    "  project show PROJECT.qdx\n"
    "  project export [--allow-outside] PROJECT.qdx OUTPUT\n"
    "             a CPT part's option bytes go into a HEX or S-record OUTPUT; a BIN OUTPUT\n"
    "             that would leave them out is refused unless --allow-outside is given\n";

namespace {

struct Options {
    std::string part;
    std::optional<std::uint32_t> offset;
    bool keepGoing = false;
    bool allowOutside = false;
    std::string nvmFile;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> positional;
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "tavrel200-cli: %s\nusage:\n%s", problem.c_str(), kFileCommandsUsage);
    return kExitUsage;
}

// Returns a usage problem, or nothing when the words parsed.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, std::size_t from, Options& options) {
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& word = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (word == "--part" || word == "--offset" || word == "--nvm" || word == "--set") {
            const auto v = value();
            if (!v) return word + " needs a value";
            if (word == "--part") options.part = *v;
            else if (word == "--nvm") options.nvmFile = *v;
            else if (word == "--offset") {
                try {
                    options.offset = static_cast<std::uint32_t>(StrToInt64(*v));
                } catch (const ConvertError& error) {
                    return std::string("--offset: ") + error.what();
                }
            } else {
                const auto equals = v->find('=');
                if (equals == std::string::npos || equals == 0) return "--set needs CONTROL=VALUE, got \"" + *v + "\"";
                options.settings.emplace_back(v->substr(0, equals), v->substr(equals + 1));
            }
        } else if (word == "--keep-going") {
            options.keepGoing = true;
        } else if (word == "--allow-outside") {
            options.allowOutside = true;
        } else if (word.size() > 1 && word[0] == '-' && word[1] == '-') {
            return "unknown option " + word;
        } else {
            options.positional.push_back(word);
        }
    }
    return std::nullopt;
}

// Loads INPUT as "open object file" does, saying why when it did not load.
ObjectLoad LoadInput(CliSession& session, const Options& options, const std::string& input) {
    session.prompts().keepGoing = options.keepGoing;
    session.prompts().allowOutside = options.allowOutside;
    const ObjectLoad load = OpenObjectFile(session.app(), input, [&] { return session.BinOffset(options.offset); });
    ReportLoadFailure(load);
    return load;
}

// The main flash (with a CPT part's option bytes in the text formats) to OUTPUT; a BIN
// file that would leave out option bytes the input carried is refused unless allowed.
bool WriteFlash(CliSession& session, const std::string& output, bool allowOutside) {
    const int filter = OutputFilterFor(output);
    if (const std::string lost = OptionBytesNotSaved(session.app(), filter); !lost.empty()) {
        std::fprintf(stderr, "tavrel200-cli: %s%s\n", allowOutside ? "warning: " : "",
                     (lost + (allowOutside ? "" : " (--allow-outside writes it all the same)")).c_str());
        if (!allowOutside) return false;
    }
    std::string error;
    if (SaveFlashImage(session.app(), output, filter, error)) return true;
    std::fprintf(stderr, "tavrel200-cli: cannot write \"%s\": %s\n", output.c_str(), error.c_str());
    return false;
}

// --set CONTROL=VALUE on a main-window control, as the operator would set it.
std::optional<std::string> ApplySetting(App& app, const std::string& name, const std::string& value) {
    Control* control = app.main.find(name);
    if (!control) return "no control named " + name;
    try {
        switch (control->kind()) {
        case ControlKind::CheckBox: static_cast<CheckBox*>(control)->setChecked(StrToInt(value) != 0); break;
        case ControlKind::Edit: static_cast<Edit*>(control)->setText(value); break;
        case ControlKind::RadioGroup: {
            auto* group = static_cast<RadioGroup*>(control);
            const int index = StrToInt(value);
            if (index < 0 || index >= static_cast<int>(group->items().size()))
                return name + " takes 0 to " + std::to_string(group->items().size() - 1);
            group->setItemIndex(index);
            break;
        }
        case ControlKind::SpinEdit: {
            auto* spin = static_cast<SpinEdit*>(control);
            const int number = StrToInt(value);
            if (number < spin->minimum() || number > spin->maximum())
                return Printf("%s takes %d to %d", name.c_str(), spin->minimum(), spin->maximum());
            spin->setValue(number);
            break;
        }
        default: return name + " is not a setting";
        }
    } catch (const ConvertError& error) {
        return name + ": " + error.what();
    }
    return std::nullopt;
}

void PrintProject(std::FILE* out, const App& app, int result) {
    const TargetChip& c = app.chip;
    const ProgrammingSettings& s = app.settings;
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
    line("fileName", app.loadedFile.fileName);
    line("lowAddress", hex(app.loadedFile.lowAddress, 8));
    line("highAddress", hex(app.loadedFile.highAddress, 8));
    line("fileChecksum", hex(app.loadedFile.fileChecksum, 8));
    line("flashCrc", hex(app.checksums.flashCrc, 4));
    line("flashAcc", hex(app.checksums.flashAcc, 4));
    line("flashAcc32", hex(app.checksums.flashAcc32, 8));
    line("nvmCrc", hex(app.checksums.nvmCrc, 4));
    line("nvmAcc", hex(app.checksums.nvmAcc, 4));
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
    App& app = session.app();
    app.state.quietProjectLoad = true;
    const ProjectLoad load = LoadProject(app, path);
    if (!load.opened) {
        std::fprintf(stderr, "tavrel200-cli: %s\n", load.message.c_str());
        return -1;
    }
    return load.result;
}

int ProjectCreate(const Options& options, std::FILE* out) {
    if (options.part.empty() || options.positional.size() != 2) return Usage("project create needs --part, INPUT and PROJECT");
    CliSession session(out, true);
    if (!session.ChoosePartByName(options.part)) return kExitUsage;
    const ObjectLoad input = LoadInput(session, options, options.positional[0]);
    // A project is what a line programs from: never one made from a file with bad lines.
    if (!input.loaded || input.badLines > 0) return kExitDataError;
    if (!options.nvmFile.empty()) {
        const ObjectLoad nvm = LoadNvmDataFile(session.app(), options.nvmFile);
        ReportLoadFailure(nvm);
        if (!nvm.loaded || nvm.badLines > 0) return kExitDataError;
    }
    for (const auto& [name, value] : options.settings)
        if (auto problem = ApplySetting(session.app(), name, value)) return Usage(*problem);
    bool saved = false;
    session.app().RunCommand([&] { saved = SaveProject(session.app(), options.positional[1]); });
    return saved ? kExitOk : kExitDataError;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::FILE* out) {
    Options options;
    if (auto problem = ParseOptions(args, 0, options)) return Usage(*problem);
    if (options.part.empty() || options.positional.size() != 2) return Usage("convert needs --part, INPUT and OUTPUT");
    if (OutputFilterFor(options.positional[1]) == 0) return Usage(UnknownOutputText(options.positional[1]));
    CliSession session(out, true);
    if (!session.ChoosePartByName(options.part)) return kExitUsage;
    const ObjectLoad input = LoadInput(session, options, options.positional[0]);
    // A stopped read writes nothing; with --keep-going the output is still written, and
    // the exit code still says lines were bad.
    if (!input.loaded) return kExitDataError;
    if (!WriteFlash(session, options.positional[1], options.allowOutside)) return kExitDataError;
    return input.badLines == 0 ? kExitOk : kExitDataError;
}

int RunProjectCommand(const std::vector<std::string>& args, std::FILE* out) {
    if (args.empty()) return Usage("project needs create, show or export");
    const std::string& verb = args[0];
    Options options;
    if (auto problem = ParseOptions(args, 1, options)) return Usage(*problem);
    if (verb == "create") return ProjectCreate(options, out);
    if (verb == "show") {
        if (options.positional.size() != 1) return Usage("project show needs PROJECT");
        CliSession session(out, false);
        const int result = LoadProjectQuietly(session, options.positional[0]);
        if (result < 0) return kExitDataError;
        if (result != kProjectOk) {
            std::fprintf(out, "%s\n", ProjectResultText(result));
            return kExitDataError;
        }
        PrintProject(out, session.app(), result);
        return kExitOk;
    }
    if (verb == "export") {
        if (options.positional.size() != 2) return Usage("project export needs PROJECT and OUTPUT");
        if (OutputFilterFor(options.positional[1]) == 0) return Usage(UnknownOutputText(options.positional[1]));
        CliSession session(out, true);
        const int result = LoadProjectQuietly(session, options.positional[0]);
        if (result != kProjectOk) return kExitDataError;
        return WriteFlash(session, options.positional[1], options.allowOutside) ? kExitOk : kExitDataError;
    }
    return Usage("unknown project command " + verb);
}

}  // namespace tavrel::cli
