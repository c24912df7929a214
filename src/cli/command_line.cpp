/*
 * Turns the words of a command line into option structs and hands them to the command that was
 * named, returning its exit code. The Add functions declare the subcommands and bind their options
 * to the fields of one Parsed, which therefore has to live until parsing is done. The parser
 * checks words one by one; RunParsed then converts number texts, applies the rules that span
 * several options and dispatches. Help, the version flag and errors leave the parser as
 * exceptions, and ReportParseEnd maps them to this program's exit codes.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "exit_codes.h"
#include "file_commands.h"
#include "parts_command.h"
#include "pool_command.h"
#include "ports_command.h"
#include "images/object_files.h"
#include "report_command.h"
#include "run_command.h"
#include "text/integer_text.h"
#include "text/text_format.h"
#include "trace_command.h"

namespace tavrel::cli {
namespace {

// Shared by the footers of convert and project export, the two commands that write an object file
// under a name the user gives with --format at hand.
constexpr const char* kFormatsText =
    "The format follows each file name: .hex .ihx .ihex Intel HEX; .s19 .s28 .s37 .s1 .s2 .s3\n"
    ".srec .mot .mhx .sx .exo S-record; .bin raw binary. --format hex|srec|bin chooses it\n"
    "instead, and is needed when OUTPUT is - (standard output). Writing to a symbolic link\n"
    "writes the file it names; an OUTPUT that is the input file (by any name) is refused.\n";

// Shared by the footers of convert, project create and run, which load an object file; a change to
// the loading rules has to be made here once for the three.
constexpr const char* kInputRulesText =
    "A HEX or S-record input must close with its end record (HEX :00000001FF or\n"
    ":00FFFF0101, S-record S7, S8 or S9 after the last data); one without may have been\n"
    "cut short and is refused unless --allow-no-end is given. --offset is a multiple of 16.\n";

constexpr const char* kAllowNoEndText =
    "load a HEX or S-record file that has no end record after its last data (it may be cut short)";

// Numbers as the program takes them everywhere (decimal, or hex with 0x).
CLI::Validator IntegerText() {
    // CLI11 takes an empty result as acceptance and other text as the reason for refusal, so the
    // words of a ConvertError reach the user.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                // The value is dropped: this is a trial conversion, and Address converts the same
                // text again once parsing has succeeded. Because of it, Address can call
                // StrToInt64 without a catch of its own.
                StrToInt64(text);
                return {};
            } catch (const ConvertError& error) {
                return error.what();
            }
        },
        "");
}

CLI::Validator IntegerIn(int low, int high) {
    // Both bounds are allowed. The lambda copies them, since it runs long after IntegerIn has
    // returned.
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            try {
                const int value = StrToInt(text);
                // Text that is no number leaves through the empty catch and meets a number out of
                // range at the same message. With bounds 1 and 8, both "9" and "x" are answered
                // with the range and the text that was given.
                if (value >= low && value <= high) return {};
            } catch (const ConvertError&) {
            }
            return "takes " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" + text + "\"";
        },
        "");
}

CLI::Validator ControlAssignment() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const auto equals = text.find('=');
            // The first equals sign has to follow at least one character, so "=5" and "A" are
            // refused. An empty value ("A=") and further equals signs in the value ("A=B=C") pass.
            // RunParsed splits at that sign without looking again and relies on this check.
            return equals == std::string::npos || equals == 0 ? "needs CONTROL=VALUE, got \"" + text + "\"" : "";
        },
        "");
}

// An offset places a BIN input only: HEX and S-record lines carry their own addresses,
// so an offset given with one would be passed over without a word.
bool OffsetPassedOver(const std::string& offset, const std::string& input) {
    // The format is judged by the name alone, without opening the file. A name that is neither HEX
    // nor S-record is let through here, offset and all.
    const ObjectFormat format = FormatByExtension(input);
    return !offset.empty() && (format == ObjectFormat::IntelHex || format == ObjectFormat::SRecord);
}

std::optional<std::uint32_t> Address(const std::string& text) {
    // No text stays nullopt and does not become 0, so a missing offset remains distinct from an
    // explicit address 0 and the default can still be chosen later.
    if (text.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(StrToInt64(text));
}

// A BIN file lands on a 16-byte boundary; an address between two would put it elsewhere
// than asked, so the command line takes only one that is on a boundary.
std::optional<std::string> OffsetOffBoundary(const std::optional<std::uint32_t>& address) {
    // nullopt means there is nothing to object to, which covers an address that was not given. For
    // 0x08000104 the low four bits are 4, so the message names that address and proposes
    // 0x08000100, the boundary below it.
    if (!address || (*address & 0xFu) == 0) return std::nullopt;
    return Printf("--offset 0x%08X is not a multiple of 16: a BIN input starts on a 16-byte boundary (0x%08X?)",
                  *address, *address & ~0xFu);
}

// The words, as parsed; numbers stay text until their validators have passed.
struct Parsed {
    // quiet and verbose belong to the program as a whole, so RunParsed copies them into the
    // options of the file commands and of run.
    bool quiet = false;
    bool verbose = false;
    // Bound by both ports and run; trace and report have a json field of their own. One command is
    // taken per call, so the two users cannot meet.
    bool json = false;
    // Both stay text after parsing: empty means not given, and RunParsed makes the numbers.
    // convert, project create and run share the one offset.
    std::string offset, expect;
    std::vector<std::string> settings;
    FileCommandOptions file;
    RunOptions run;
    PoolOptions pool;
    TraceOptions trace;
    ReportOptions report;
};

// Most values go straight into parsed.file, which the project subcommands use too; sharing it
// works because exactly one command is accepted. The offset goes to parsed.offset as text instead,
// and reaches file.offset only after its rules have been checked.
void AddConvert(CLI::App& app, Parsed& parsed) {
    CLI::App* convert = app.add_subcommand("convert", "load INPUT for the part and write its main flash to OUTPUT");
    convert->add_option("--part", parsed.file.part, "the part, by its catalogue name (see: parts)")->type_name("NAME")->required();
    convert->add_option("--offset", parsed.offset, "where a BIN input starts (default: the flash start)")->type_name("ADDR")
        ->check(IntegerText());
    convert->add_flag("--keep-going", parsed.file.keepGoing, "read past bad lines (the exit code still says 1)");
    convert->add_flag("--allow-outside", parsed.file.allowOutside,
                      "load INPUT even when part of its data lies outside the part");
    convert->add_flag("--allow-no-end", parsed.file.allowNoEnd, kAllowNoEndText);
    convert->add_option("--format", parsed.file.format, "hex, srec or bin: the format of OUTPUT")->type_name("FORMAT");
    // CLI11 fills positionals in the order they are declared, so INPUT has to stay ahead of
    // OUTPUT.
    convert->add_option("INPUT", parsed.file.input, "the object file to read")->type_name("INPUT")->required();
    convert->add_option("OUTPUT", parsed.file.output, "the file to write, or - for standard output")->type_name("OUTPUT")->required();
    // The std::string around the first text is needed: two character pointers cannot be joined
    // with +.
    convert->footer(std::string(kFormatsText) + kInputRulesText + "\n" + kExitCodesText);
}

void AddProject(CLI::App& app, Parsed& parsed) {
    CLI::App* project = app.add_subcommand("project", "create, show or export a project file");
    // One of create, show and export must be named. RunParsed depends on this, as it takes export
    // to be meant when the other two are not.
    project->require_subcommand(1);
    project->footer(kExitCodesText);

    CLI::App* create = project->add_subcommand("create", "build PROJECT.qdx from a part, INPUT and settings");
    create->add_option("--part", parsed.file.part, "the part, by its catalogue name (see: parts)")->type_name("NAME")->required();
    create->add_option("--offset", parsed.offset, "where a BIN input starts (default: the flash start)")->type_name("ADDR")
        ->check(IntegerText());
    create->add_option("--nvm", parsed.file.nvmFile, "the data-area file")->type_name("FILE");
    create->add_flag("--allow-outside", parsed.file.allowOutside,
                     "load INPUT even when part of its data lies outside the part");
    create->add_flag("--allow-no-end", parsed.file.allowNoEnd, kAllowNoEndText);
    // A vector option of CLI11 goes on taking the words that follow it. With one value per use,
    // "--set A=1 in.hex out.qdx" keeps in.hex and out.qdx for INPUT and PROJECT; several settings
    // need several --set.
    create->add_option("--set", parsed.settings, "a main-window control set as the operator would (repeatable)")->type_name("CONTROL=VALUE")
        ->check(ControlAssignment())
        ->type_size(1)
        ->allow_extra_args(false);
    create->add_option("INPUT", parsed.file.input, "the object file to read")->type_name("INPUT")->required();
    create->add_option("PROJECT", parsed.file.project, "the project file to write (PROJECT.qdx)")->type_name("PROJECT")->required();
    create->footer(std::string(kInputRulesText) + "PROJECT may not be INPUT or the --nvm file.\n\n" +
                   kExitCodesText);

    CLI::App* show = project->add_subcommand("show", "print the project's part, checksums and settings");
    show->add_option("PROJECT", parsed.file.project, "the project file")->type_name("PROJECT")->required();
    show->footer(kExitCodesText);

    // The variable cannot be called export, which is a C++ keyword.
    CLI::App* exported = project->add_subcommand("export", "write the project's main flash to OUTPUT");
    exported->add_flag("--allow-outside", parsed.file.allowOutside,
                       "write a BIN OUTPUT even though it leaves out a CPT part's option bytes");
    exported->add_option("--format", parsed.file.format, "hex, srec or bin: the format of OUTPUT")->type_name("FORMAT");
    exported->add_option("PROJECT", parsed.file.project, "the project file")->type_name("PROJECT")->required();
    exported->add_option("OUTPUT", parsed.file.output, "the file to write, or - for standard output")->type_name("OUTPUT")->required();
    exported->footer(std::string("A CPT part's option bytes go into a HEX or S-record OUTPUT; a BIN OUTPUT that\n"
                                 "would leave them out is refused unless --allow-outside is given.\n") +
                     kFormatsText + "\n" + kExitCodesText);
}

void AddRun(CLI::App& app, Parsed& parsed) {
    // The options bind to parsed.run through this reference, so they stay valid after AddRun
    // returns, as long as parsed itself lives. --json, --offset and --expect go to parsed instead
    // and are carried over by RunParsed.
    RunOptions& run = parsed.run;
    CLI::App* command = app.add_subcommand("run", "search the programmers, then run OPERATION on every ready one");
    command->add_option("--ports", run.ports, "device paths or globs separated by commas, relative to the working "
                                              "folder (default: USB serial devices and TAVREL200_PORTS)")->type_name("LIST");
    command->add_option("--expect", parsed.expect, "start nothing (exit 3; 4 if none did) unless at least N programmers answer")->type_name("N")
        ->check(IntegerIn(1, 8));
    command->add_option("--record", run.record, "append one CSV row per chip that ends")->type_name("FILE.csv");
    // Kept in parsed rather than in run so that RunParsed and RunWantsJson can look at it before
    // the run options are completed; RunParsed copies it into run.json.
    command->add_flag("--json", parsed.json, "JSON lines on standard output: panel lines, chips, progress, summary");
    command->add_option("--serial-state", run.serialState,
                        "the line's next serial number, kept across runs and locked while a run uses it; "
                        "created from the project's start value; not with download")->type_name("FILE");
    command->add_option("--db", run.database,
                        "the chips' database besides --record: none, sqlite:PATH (or PATH.sqlite, PATH.db), or "
                        "the line's server postgresql://HOST/DB (its password in ~/.pgpass, never here); "
                        "default: the station's file")->type_name("URL");
    command->add_option("--outbox", run.outbox,
                        "with a postgresql --db: the station's SQLite file where rows wait for the server "
                        "(default: the station's file)")->type_name("FILE");
    command->add_option("--serial-pool", run.serialPool,
                        "take the serial numbers from the pool NAME in --db (made at the project's start value on "
                        "first use), a block at a time; not with --serial-state")->type_name("NAME");
    // Both limits are included. They are written as 64-bit values so that the check is made in
    // that type, like the one of --serial-range, whose upper limit does not fit a 32-bit signed
    // integer.
    command->add_option("--serial-block", run.serialBlock,
                        "with --serial-pool: numbers a station leases at a time (default 32); it programs on "
                        "within them while the line's server is away")->type_name("N")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000}));
    command->add_option("--serial-range", run.serialRange,
                        "download: each box numbers its chips from a range of N of its own (box i from "
                        "start + i*N*increment), stopping at its end")->type_name("N")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{4294967295}));
    command->add_flag("--follow", run.follow,
                      "offline, download: stay attached and write a row for each chip a box finishes by itself, "
                      "until SIGINT, SIGTERM or SIGHUP (or every box has gone); after a download with "
                      "--serial-range each row names the number the box gave its chip");
    // The callback runs when the option is given, so without --station run.station keeps its
    // initial value. Capturing the reference run captures parsed.run itself, not a local of
    // AddRun, and so it is still valid at parse time.
    command->add_option_function<std::string>("--station", [&run](const std::string& name) { run.station = name; },
                                              "the station's name in every row (default: the host name)")->type_name("NAME");
    command->add_option("--operator", run.operatorName, "the operator's name in every row")->type_name("NAME");
    command->add_option("--lot", run.lot, "the lot (work order, batch) in every row")->type_name("TEXT");
    command->add_flag("--read-uid", run.readUid,
                      "auto: read each passing chip's UID before its verdict; a chip whose UID cannot be "
                      "read fails, and each row names its chip's UID");
    command->add_option("--firmware", run.firmware, "the firmware file of the upgrade operation (no other is used)")->type_name("FILE");
    command->add_option("--project", run.project, "the project file to program from (FILE.qdx)")->type_name("FILE.qdx");
    command->add_option("--part", run.part, "the part, by its catalogue name (with --file)")->type_name("NAME");
    command->add_option("--file", run.file, "the object file to program from (with --part)")->type_name("INPUT");
    command->add_option("--offset", parsed.offset, "where a BIN --file starts (default: the flash start)")->type_name("ADDR")
        ->check(IntegerText());
    command->add_flag("--allow-outside", run.allowOutside,
                      "load a file even when part of its data lies outside the part");
    command->add_flag("--allow-no-end", run.allowNoEnd, kAllowNoEndText);
    command->add_option("--format", run.format, "read-flash: hex, srec or bin, the format of OUTPUT")->type_name("FORMAT");
    // The first free word is the operation and those after it are its operands: "read-address
    // 0x08000000 256" gives read-address and two operands. No validator is attached, so an unknown
    // operation passes the parser and has to be dealt with behind RunRun.
    command->add_option("OPERATION", run.operation, "what to run (below)")->type_name("OPERATION")->required();
    command->add_option("ARGS", run.operands, "the operation's operands")->type_name("ARGS");
    command->footer(
        "OPERATION: download, auto, blank, erase, program, verify, option,\n"
        "read-flash OUTPUT (- for standard output, with --format), read-nvm, read-id,\n"
        "read-address ADDR LEN (ADDR and LEN multiples of 16, LEN up to 4096), offline,\n"
        "upgrade (with --firmware only)\n"
        "Give either --project or both --part and --file. On a terminal each channel's step\n"
        "and percent are shown on standard error while it runs.\n" +
        std::string(kInputRulesText) + "\n" +
        std::string(kExitCodesText));
}

void AddPool(CLI::App& app, Parsed& parsed) {
    PoolOptions& pool = parsed.pool;
    CLI::App* command = app.add_subcommand("pool", "the line's serial-number pools (run --serial-pool) and the blocks "
                                                   "stations hold of them");
    command->require_subcommand(1);
    // Gives a pool action what it has in common with the others: the required --db, a required
    // --pool where it works on one pool, and the callback that records which action was named. An
    // action added without it would leave pool.action unset.
    const auto common = [&pool](CLI::App* action, bool needsPool) {
        action->add_option("--db", pool.database, "the pools' database: the line's server postgresql://HOST/DB, or "
                                                  "sqlite:PATH for a lone station's file")->type_name("URL")->required();
        if (needsPool) action->add_option("--pool", pool.pool, "the pool's name")->type_name("NAME")->required();
        // action is a parameter of the lambda and gone by the time parsing starts, so the pointer
        // is copied; pool is captured by reference because it refers to parsed.pool, which
        // outlives the parse.
        action->callback([&pool, action] { pool.action = action->get_name(); });
    };
    CLI::App* create = command->add_subcommand("create", "make a pool at the project's part, start value and step: the "
                                                          "first pool of a line, or a second pool for one part (a run "
                                                          "makes a pool by itself only where none of the part is)");
    common(create, true);
    create->add_option("--project", pool.project, "the project the pool numbers chips for")->type_name("FILE")->required();
    create->add_option("--start", pool.start, "the pool's first number (default: the project's start value)")
        ->type_name("N");
    // show lists the pools, so it is the one action that takes no --pool.
    common(command->add_subcommand("show", "print the pools (part, start, step, next) and the blocks leased and not ended"),
           false);
    // The subcommand is called return, a keyword, so the variable needs another name.
    CLI::App* given = command->add_subcommand("return", "give back the rest of this station's blocks of the pool (the "
                                                        "numbers not spent are recorded as skipped, never given again)");
    common(given, true);
    given->add_option("--outbox", pool.outbox, "with a server: the station file that holds this station's blocks "
                                               "(default: the station's file)")->type_name("FILE");
    given->add_option("--station", pool.station, "the station whose blocks these are (default: the host name)")
        ->type_name("NAME");
    CLI::App* released = command->add_subcommand("release", "end the open blocks a station holds of the pool (an "
                                                            "operator's command, for a station gone from the line); the "
                                                            "station uses them no more once it hears");
    common(released, true);
    // Required here although return has a default: release acts on a station named outright, and
    // leaving the name out must be an error rather than mean this host.
    released->add_option("--station", pool.station, "the station whose blocks end")->type_name("NAME")->required();
}

// Shared by trace and report. Without --db their database text stays as it was initialised, and
// ChipsDatabase::Open takes an empty one as the station's own file.
constexpr const char* kReadDatabaseText =
    "the chips' database to read: sqlite:PATH (or PATH.sqlite, PATH.db), or the line's server "
    "postgresql://HOST/DB (its password in ~/.pgpass, never here); default: the station's file";

void AddTrace(CLI::App& app, Parsed& parsed) {
    TraceOptions& trace = parsed.trace;
    CLI::App* command = app.add_subcommand("trace", "every row of one chip, by its serial number or UID, oldest first");
    command->add_option("--db", trace.database, kReadDatabaseText)->type_name("URL");
    command->add_flag("--json", trace.json, "one JSON object per row, with the keys of run's chip objects");
    // Serial numbers and UIDs arrive in the same field as plain text. No validator is attached, so
    // telling the two apart is left to the trace command.
    command->add_option("CHIP", trace.chip, "a serial number (decimal, or hex as the rows print it: 0x00000101) or a "
                                            "chip UID (24 hex digits, either case)")
        ->type_name("SERIAL|UID")
        ->required();
    command->footer(std::string("Plain lines are tab-separated under a header, \"-\" for an empty field. A chip the\n"
                                "database does not hold exits 1; a database that cannot be opened or reached exits 5.\n\n") +
                    kExitCodesText);
}

void AddReport(CLI::App& app, Parsed& parsed) {
    ReportOptions& report = parsed.report;
    CLI::App* command = app.add_subcommand("report", "yield from the chips' database: chips, passed, failed and the top "
                                                     "failure statuses, in total or per station, box, part or day");
    command->add_option("--db", report.database, kReadDatabaseText)->type_name("URL");
    // --since and --until are passed on as text; whether they hold a day or an instant is not
    // checked by the parser.
    command->add_option("--since", report.since, "from this date (the station's own day) or instant on")->type_name("T");
    command->add_option("--until", report.until, "up to this date included, or before this instant")->type_name("T");
    // Each use takes one key, and the uses are kept in their order because it decides the nesting:
    // "--by station --by day" groups days within stations, the other way round stations within
    // days.
    command->add_option("--by", report.by, "group by station, box, part or day (repeatable: groups within groups, in "
                                           "the order given)")
        ->type_name("KEY")
        ->type_size(1)
        ->allow_extra_args(false);
    CLI::Option* json = command->add_flag("--json", report.json, "one JSON object per group");
    CLI::Option* csv = command->add_flag("--csv", report.csv, "CSV with a header row");
    // Giving both ends the parse with an error, so RunReportCommand does not have to choose
    // between two formats.
    json->excludes(csv);
    command->footer(std::string(
        "T: a date, 2026-12-15 (the station's own local day, as day groups), or a date and time\n"
        "with Z or an offset, 2026-12-15T06:00Z or 2026-12-15T14:00:00+08:00 (an instant).\n"
        "Pieces are chips of an automatic sequence (auto) and chips boxes finished by\n"
        "themselves (standalone) that got a verdict: passed, failed, timed out. Other\n"
        "operations, and chips abandoned or whose programmer went away, are not counted.\n"
        "day is the local date the station wrote the row on. Top failures: the 3 statuses\n"
        "failed pieces ended with most (none: no status, as a time-out).\n\n") +
        kExitCodesText);
}

// Help, version, and CLI11's own errors, as this program reports them.
// A word no command takes: CLI11 would only say that a subcommand is required.
std::string UnknownWord(const CLI::App& app) {
    // Looks depth first: the words left over at this level come before those of the subcommands.
    // get_subcommands() without arguments lists the ones that were parsed, so the recursion
    // follows the commands the user named. An empty result means that no word was left over.
    if (!app.remaining().empty()) return app.remaining().front();
    for (const CLI::App* command : app.get_subcommands())
        if (std::string word = UnknownWord(*command); !word.empty()) return word;
    return {};
}

// A run that asked for JSON lines, even where the words did not parse.
bool RunWantsJson(const CLI::App& app, const Parsed& parsed, const std::vector<std::string>& words) {
    // get_subcommand throws for a name that was not added, so AddRun has to have been called
    // before. Any command but run answers false, even if --json is among its words.
    if (!app.get_subcommand("run")->parsed()) return false;
    // A parse that fails may stop before the flag has been stored in parsed.json, so the words
    // themselves are searched as well.
    return parsed.json || std::find(words.begin(), words.end(), "--json") != words.end();
}

int ReportParseEnd(const CLI::App& app, const CLI::ParseError& end, bool runJson, std::FILE* out) {
    std::ostringstream said, problem;
    // CLI11 writes help and version text to the first stream and its own wording of an error to
    // the second. The second is left unprinted, because RunUsageError reports the error below.
    const int code = app.exit(end, said, problem);
    std::fputs(said.str().c_str(), out);
    // Help and the version flag are exceptions too, but with the success code; their text has just
    // been printed, so they end here.
    if (code == static_cast<int>(CLI::ExitCodes::Success)) return kExitOk;
    // A leftover word explains a RequiredError better than its own text: for "convrt a.hex b.bin"
    // CLI11 misses a subcommand, while the message names 'convrt'. Other errors keep the parser's
    // words even when something is left over.
    if (const std::string word = UnknownWord(app); !word.empty() && dynamic_cast<const CLI::RequiredError*>(&end))
        return RunUsageError("unknown command or arguments: '" + word + "'", runJson, out);
    return RunUsageError(end.what(), runJson, out);
}

int RunParsed(const CLI::App& app, Parsed& parsed, std::FILE* out) {
    if (app.got_subcommand("help")) {
        std::fputs(app.help().c_str(), out);
        return kExitOk;
    }
    if (app.got_subcommand("version")) {
        std::fprintf(out, "tavrel200-cli %s\n", TAVREL_VERSION);
        return kExitOk;
    }
    // These commands use neither the shared offset nor the settings, so they are dispatched before
    // the rules for those are applied.
    if (app.got_subcommand("parts")) return RunPartsCommand(out);
    if (app.got_subcommand("ports")) return RunPortsCommand(parsed.json, out);
    if (app.got_subcommand("pool")) return RunPoolCommand(parsed.pool, out);
    if (app.got_subcommand("trace")) return RunTraceCommand(parsed.trace, out);
    if (app.got_subcommand("report")) return RunReportCommand(parsed.report, out);

    // parsed.json alone would not do, since ports binds it too; the name of the command makes it
    // certain.
    const bool runJson = app.got_subcommand("run") && parsed.json;
    FileCommandOptions& file = parsed.file;
    file.quiet = parsed.quiet;
    file.verbose = parsed.verbose;
    // file.input is filled by convert and project create. run keeps its file in run.file and has
    // the same check further down.
    if (OffsetPassedOver(parsed.offset, file.input))
        return UsageError("--offset places a BIN input only; \"" + file.input + "\" carries its own addresses");
    file.offset = Address(parsed.offset);
    // The offset text is shared with run, so an unaligned offset of a run is already caught here.
    // That is why runJson goes along and why RunUsageError is used instead of UsageError.
    if (auto problem = OffsetOffBoundary(file.offset)) return RunUsageError(*problem, runJson, out);
    for (const std::string& setting : parsed.settings) {
        // Split at the first equals sign, which ControlAssignment has made sure of: "A=B=C"
        // becomes the name A and the value "B=C". The pairs keep the order of the command line.
        const auto equals = setting.find('=');
        file.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    if (app.got_subcommand("convert")) return RunConvert(file, out);
    if (const CLI::App* project = app.get_subcommand("project"); project->parsed()) {
        if (project->got_subcommand("create")) return RunProjectCreate(file, out);
        if (project->got_subcommand("show")) return RunProjectShow(file, out);
        // No test for export is needed: the parser demands one of the three, and the other two
        // have returned.
        return RunProjectExport(file, out);
    }
    // What gets this far is run, as the other commands have returned. Its struct is completed here
    // with the fields that were parsed outside it.
    RunOptions& run = parsed.run;
    run.quiet = parsed.quiet;
    run.verbose = parsed.verbose;
    run.json = parsed.json;
    // Without --file there is no name to judge a format by, so the rule is skipped and the offset
    // is handed on with the rest.
    if (!run.file.empty() && OffsetPassedOver(parsed.offset, run.file))
        return RunUsageError("--offset places a BIN --file only; \"" + run.file + "\" carries its own addresses",
                             run.json, out);
    run.offset = Address(parsed.offset);
    if (auto problem = OffsetOffBoundary(run.offset)) return RunUsageError(*problem, run.json, out);
    // IntegerIn has already accepted the text, so StrToInt does not throw here. A missing --expect
    // becomes 0, which the option itself cannot give because its range starts at 1.
    run.expect = parsed.expect.empty() ? 0 : StrToInt(parsed.expect);
    return RunRun(run, out);
}

}  // namespace

// words are the arguments without the program's name. Exceptions of the parser are handled here;
// one thrown by a command itself passes on to the caller.
int RunCommandLine(const std::vector<std::string>& words, std::FILE* out) {
    CLI::App app("The Tavrel200 programmer host without windows: the chip catalogue, object-file and\n"
                 "project tools, and headless production runs on up to eight programmers.",
                 "tavrel200-cli");
    Parsed parsed;
    app.set_version_flag("-V,--version", std::string("tavrel200-cli ") + TAVREL_VERSION, "print the version and exit");
    CLI::Option* quiet = app.add_flag("-q,--quiet", parsed.quiet,
                                      "convert, project: no panel lines; run: results only, no panel lines or progress");
    CLI::Option* verbose = app.add_flag("-v,--verbose", parsed.verbose,
                                        "say on standard error what was written and every port tried");
    // Asking for both is a parse error, so the commands do not see quiet and verbose set together.
    quiet->excludes(verbose);
    app.require_subcommand(1);
    // -q and -v are taken after the subcommand's name too.
    app.fallthrough();
    // The footer and the fall-through above are set before the first add_subcommand because CLI11
    // copies them to a subcommand as it is created. Moved below, they would not reach the
    // commands; one that sets its own footer replaces the copy.
    app.footer(std::string("Each command prints its own usage with --help.\n\n") + kExitCodesText);
    app.get_formatter()->column_width(32);

    app.add_subcommand("parts", "list the catalogue: family, index, \"name\", flash KiB, data-area bytes");
    CLI::App* ports = app.add_subcommand("ports", "list the programmer ports (USB serial devices and TAVREL200_PORTS) "
                                                  "with the adapter behind each and its latency timer, and the ports "
                                                  "that cannot be used with why");
    ports->add_flag("--json", parsed.json, "one JSON object with the arrays ports and notUsable");
    AddConvert(app, parsed);
    AddProject(app, parsed);
    AddRun(app, parsed);
    AddPool(app, parsed);
    AddTrace(app, parsed);
    AddReport(app, parsed);
    app.add_subcommand("version", "print the program's version");
    app.add_subcommand("help", "print this text");

    // CLI11 takes the words last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        // The parser fills parsed on the way, so after an exception parsed may be partly filled.
        // It is then used for nothing but the question whether JSON was asked for.
        app.parse(reversed);
    } catch (const CLI::ParseError& end) {
        return ReportParseEnd(app, end, RunWantsJson(app, parsed, words), out);
    }
    return RunParsed(app, parsed, out);
}

}  // namespace tavrel::cli
