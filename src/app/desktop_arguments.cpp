/*
 * Turns the words of the command line into one DesktopArguments, or into a refusal with its
 * reason. ParseDesktopArguments walks the words once, splits each option from its value and hands
 * the pair to SetOption, which checks and stores it. The first problem ends the parsing, and rules
 * that concern several options are checked after the last word. Nothing is opened or printed here;
 * the caller acts on the action field.
 */
#include "desktop_arguments.h"

#include <charconv>

#include "records/database_target.h"
#include "records/production_record.h"
#include "records/row_origin.h"

namespace tavrel::gui {
namespace {

DesktopArguments Refused(std::string why) {
    DesktopArguments refused;
    refused.action = DesktopArguments::Action::Refuse;
    refused.refusal = std::move(why);
    return refused;
}

// An option missing from this list is refused as unknown before SetOption sees it, so a new option
// with a value must be added here as well as there.
bool TakesValue(const std::string& option) {
    for (const char* name : {"--simulate", "--station", "--operator", "--lot", "--record", "--serial-state",
                             "--serial-pool", "--db"})
        if (option == name) return true;
    return false;
}

// The value's problem, or "" when the option takes it.
std::string SetOption(DesktopArguments& parsed, const std::string& option, const std::string& value) {
    if (option == "--simulate") {
        int count = 0;
        // from_chars accepts no leading space or plus sign and stops at the first character that
        // is no digit. "3x" therefore leaves end short of the value's end and is refused, as are
        // "", "0" and "9".
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
        if (error != std::errc() || end != value.data() + value.size() || count < 1 || count > 8)
            return "--simulate needs a number of programmers from 1 to 8, not \"" + ValidUtf8(value) + "\"";
        parsed.simulatedProgrammers = count;
        return "";
    }
    if (option == "--station" || option == "--operator" || option == "--lot") {
        if (option == "--station" && value.empty())
            return "--station needs a name (the station view opens with --station-view)";
        if (const std::string problem = OriginTextProblem(value); !problem.empty())
            return option + " \"" + ValidUtf8(value) + "\" " + problem;
        // The value replaces an earlier one, so of --lot=A --lot=B the B stays.
        StationRowOrigin& origin = parsed.rowOrigin;
        (option == "--station" ? origin.station : option == "--operator" ? origin.operatorName : origin.lot) = value;
        return "";
    }
    if (option == "--record" || option == "--serial-state") {
        if (value.empty()) return option + " needs a file name";
        (option == "--record" ? parsed.recordFiles.record : parsed.recordFiles.serialState) = value;
        return "";
    }
    if (option == "--serial-pool") {
        if (value.empty()) return "--serial-pool needs a pool's name";
        parsed.recordFiles.serialPool = value;
        return "";
    }
    std::string error;
    // The parse serves only as a check here; the text itself is kept as it was given.
    if (!ParseDatabaseTarget(value, error)) return "--db: " + error;
    parsed.recordFiles.database = value;
    return "";
}

// Used when an option is the last word and has no equals sign. An empty value, as in --lot=, is a
// value and goes to SetOption instead.
std::string MissingValue(const std::string& option) {
    if (option == "--simulate") return "--simulate needs a number of programmers from 1 to 8";
    if (option == "--db") return "--db: needs a database";
    if (option == "--serial-pool") return "--serial-pool needs a pool's name";
    if (option == "--record" || option == "--serial-state") return option + " needs a file name";
    if (option == "--lot") return "--lot needs a text";
    if (option == "--station") return "--station needs a name (the station view opens with --station-view)";
    return option + " needs a name";
}

}  // namespace

DesktopArguments ParseDesktopArguments(const std::vector<std::string>& arguments) {
    DesktopArguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty word are too short to be options and count as project names.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.projects.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help wins at once over whatever follows it, but not over an earlier mistake: "--help
        // --simulate 9" shows the help, "--simulate 9 --help" is refused.
        if (argument == "-h" || argument == "--help") {
            parsed.action = DesktopArguments::Action::Help;
            return parsed;
        }
        if (argument == "-V" || argument == "--version") {
            parsed.action = DesktopArguments::Action::Version;
            return parsed;
        }
        // Compared as a whole word, so "--station-view=1" falls through and is refused as unknown.
        if (argument == "--station-view") {
            parsed.showStation = true;
            continue;
        }
        // "--option=value" or "--option value".
        const std::size_t equals = argument.find('=');
        // Without an equals sign, equals is npos and substr returns the whole word.
        const std::string option = argument.substr(0, equals);
        if (!TakesValue(option)) return Refused("unknown option \"" + ValidUtf8(argument) + "\" (see tavrel200 --help)");
        if (equals == std::string::npos && i + 1 >= arguments.size()) return Refused(MissingValue(option));
        // Only the first equals sign splits, so a value may contain more of them. The next word is
        // taken even if it starts with a dash: "--lot --help" sets the lot to "--help". Advancing
        // i keeps that word from being parsed again.
        const std::string value = equals == std::string::npos ? arguments[++i] : argument.substr(equals + 1);
        if (const std::string problem = SetOption(parsed, option, value); !problem.empty()) return Refused(problem);
    }
    if (parsed.projects.size() > 1)
        return Refused("one project at a time, not " + std::to_string(parsed.projects.size()) + " (see tavrel200 --help)");
    // Checked after the loop so that the order of the two options does not matter.
    if (!parsed.recordFiles.serialPool.empty() && !parsed.recordFiles.serialState.empty())
        return Refused("--serial-pool and --serial-state: give one keeper of the line's numbers");
    return parsed;
}

// The raw string starts right behind its bracket, so the text has no blank first line. It is kept
// by hand and must follow changes to the options above.
std::string DesktopUsage() {
    return R"(usage: tavrel200 [options] [PROJECT.qdx]
       tavrel200 -h|--help | -V|--version

Opens the window that drives up to eight Tavrel200 programmers, and loads the project
PROJECT.qdx first when one is named. Options take their value as the next word or after
an equals sign (--lot=A17); a "--" ends the options, so a project's name may start with
a dash.

Options:
  -h, --help             print this text and exit
  -V, --version          print the program's version and exit
  --simulate N           drive N simulated programmers (1 to 8) instead of real ones
  --station-view         open the station view beside the main window
  --station NAME         name the station in every row of the session
  --operator NAME        name the operator in every row of the session
  --lot TEXT             name the lot in every row of the session
  --record FILE.csv      the session's CSV record, in place of the one the File menu sets
  --serial-state FILE    keep the line's next serial number in FILE
  --serial-pool NAME     take serial numbers from the pool NAME in the chips' database
  --db URL|none          the chips' database, in place of Database= in GenLogX.cfg

Qt's own options (-platform NAME, -style NAME, ...) are taken before these.
Exit codes: 0 the window was closed (or help, version), 2 usage error.
)";
}

std::string DesktopVersion() { return std::string("tavrel200 ") + TAVREL_VERSION + "\n"; }

}  // namespace tavrel::gui
