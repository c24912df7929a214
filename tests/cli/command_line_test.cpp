// The command line's arguments: every usage error is exit 2 with its reason on standard
// error, told before any file is read or any programmer is searched.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli_run.h"
#include "exit_codes.h"
#include "temp_dir.h"

namespace tavrel::cli {
namespace {

using tavrel::testing::TempDir;

// Each test here hands a list of words to Cli, which runs RunCommandLine in-process and returns
// the exit code with both output streams. Most tests walk a table of word lists and look for a
// fragment of the expected text, not the whole message, so wording around it may change. Checks on
// the files left behind show that a refused command wrote nothing. The last test runs no command:
// it compares the exit code table printed by --help with the manual page.
TEST(CommandLine, badArgumentsAreUsageErrorsWithTheirReason) {
    TempDir dir;
    // The input really exists, so a missing file cannot be what makes a row fail.
    const std::string in = dir.write("in.bin", std::string(64, 'x'));
    const std::string out = dir.file("out.bin");
    const std::string project = dir.file("line.qdx");  // never read: the arguments fail first
    // Each row holds the words after the program's name and a fragment that must appear on
    // standard error. The fragment names the offending word or the rule, so a row that fails for
    // some other reason is noticed although its exit code is also 2.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{}, "A subcommand is required"},
        {{"frobnicate"}, "frobnicate"},
        {{"convert", "--part", "FG8190Sxx", in}, "OUTPUT is required"},
        {{"convert", in, out}, "--part is required"},
        {{"convert", "--part", "FG8190Sxx", "--offset", "zz", in, out}, "--offset"},
        {{"convert", "--part", "FG8190Sxx", "--bogus", in, out}, "--bogus"},
        {{"convert", "--part", "FG8190Sxx", in, out, "extra"}, "extra"},
        {{"convert", "--part", "FG8190Sxx", "--part", "FG8190F48xx", in, out}, "--part"},
        {{"convert", "--part", "NoSuchPart", in, out}, "no part named \"NoSuchPart\""},
        {{"convert", "--part", "FG8190Sxx", in, "-"}, "needs --format"},
        {{"convert", "--part", "FG8190Sxx", "--format", "elf", in, out}, "--format takes hex, srec or bin"},
        {{"convert", "--part", "FG8190Sxx", in, dir.file("out.elf")}, "cannot tell the format"},
        {{"-q", "convert", "-v", "--part", "FG8190Sxx", in, out}, "--quiet excludes --verbose"},
        {{"project"}, "A subcommand is required"},
        {{"project", "frob"}, "frob"},
        {{"project", "show", project, "extra"}, "extra"},
        {{"project", "export", project, "-"}, "needs --format"},
        {{"project", "create", "--part", "FG8190Sxx", "--set", "CheckBoxSN", in, project}, "CONTROL=VALUE"},
        {{"project", "create", "--part", "FG8190Sxx", in, "-"}, "not -"},
        {{"project", "create", "--part", "FG8190Sxx", "--set", "NoSuchControl=1", in, project}, "no control named"},
        {{"ports", "--bogus"}, "--bogus"},
        {{"parts", "extra"}, "extra"},
        {{"run", "--part", "FG8190Sxx", "--file", in}, "OPERATION is required"},
        {{"run", "--part", "FG8190Sxx", "--file", in, "frob"}, "unknown operation frob"},
        {{"run", "--part", "FG8190Sxx", "--file", in, "read-address", "foo", "bar"}, "read-address: "},
        {{"run", "--part", "FG8190Sxx", "--file", in, "read-address", "0x100"}, "takes 2 operand(s)"},
        {{"run", "--part", "FG8190Sxx", "--file", in, "auto", "extra"}, "takes 0 operand(s)"},
        {{"run", "--project", project, "--offset", "0x08000100", "auto"}, "--offset is for --file, not --project"},
        {{"run", "--project", project, "--part", "FG8190Sxx", "--file", in, "auto"}, "either --project or both"},
        {{"run", "--part", "FG8190Sxx", "auto"}, "either --project or both"},
        {{"run", "--part", "NoSuchPart", "--file", in, "auto"}, "no part named \"NoSuchPart\""},
        {{"run", "--firmware", in, "--part", "FG8190Sxx", "--file", in, "auto"}, "--firmware is for the upgrade"},
        {{"run", "--part", "FG8190Sxx", "--file", in, "upgrade"}, "upgrade needs --firmware"},
        {{"run", "--expect", "9", "--part", "FG8190Sxx", "--file", in, "auto"}, "takes 1 to 8"},
        {{"run", "--expect=two", "--part", "FG8190Sxx", "--file", in, "auto"}, "takes 1 to 8"},
        {{"run", "--part", "FG8190Sxx", "--file", in, "read-flash", dir.file("flash.txt")}, "cannot tell the format"},
        {{"run", "--json", "--format", "bin", "--part", "FG8190Sxx", "--file", in, "read-flash", "-"}, "cannot share"},
        {{"run", "--format", "hex", "--part", "FG8190Sxx", "--file", in, "auto"}, "--format is for read-flash only"},
        {{"run", "--record", "-", "--part", "FG8190Sxx", "--file", in, "auto"}, "--record needs a file"},
    };
    for (const auto& c : cases) {
        // The command is left empty because each row carries its own, and the first row needs to
        // have none at all.
        const CliRun run = Cli("", c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, kExitUsage) << shown;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << shown << " said: " << run.err;
        // Only a run that asked for JSON lines says more on standard output: its one summary.
        const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
        // With --json the output must be exactly one line that starts with the error and ends with
        // this text. The size is compared first because run.out.size() - summaryEnd.size() would
        // wrap around on a shorter output and make compare throw instead of failing the check.
        const std::string summaryEnd = ",\"exitCode\":2,\"type\":\"summary\"}\n";
        if (json)
            EXPECT_TRUE(run.out.rfind("{\"error\":\"", 0) == 0 && run.out.size() > summaryEnd.size() &&
                        run.out.compare(run.out.size() - summaryEnd.size(), summaryEnd.size(), summaryEnd) == 0 &&
                        std::count(run.out.begin(), run.out.end(), '\n') == 1)
                << shown << " printed: " << run.out;
        else
            EXPECT_EQ(run.out, "") << shown;
    }
    // Rows above name these two paths as outputs of convert and project create, so either one
    // existing means that a refused command had already started to write.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(project));
}

// A file a run writes that is a file it reads (or another it writes), by any name, would
// be destroyed before or while it is used: refused before any programmer is searched.
TEST(CommandLine, runFilesThatAreOneAnotherAreRefused) {
    TempDir dir;
    // A complete little HEX file: four data bytes 01 02 03 04 at address 0, then the end record.
    // The checksum F2 brings 04+01+02+03+04 = 0E up to 0x100.
    const std::string hex = dir.write("fw.hex", ":0400000001020304F2\n:00000001FF\n");
    const std::string linked = dir.file("fw-link.hex");
    std::filesystem::create_symlink(hex, linked);
    const std::string state = dir.write("line.serial", "0x100\n");
    const std::string sameState = dir.file("line-hard.serial");
    // A hard link is a second name for the same file with nothing to resolve, so comparing path
    // texts or following symbolic links would not reveal that the two are one.
    std::filesystem::create_hard_link(state, sameState);
    const std::string rows = dir.write("rows.csv", "");
    const std::string rowsAsHex = dir.file("rows.hex");
    // The second name ends in .hex because the output format is told from the name. Under a .csv
    // name the read-flash row could be refused for its format before the files are compared.
    std::filesystem::create_hard_link(rows, rowsAsHex);
    const std::vector<std::string> part = {"--part", "FG8190Sxx", "--file", hex};
    // The fragment is the option or operand that gets the blame. Where two written files collide,
    // as --serial-state and --record do in the fifth row, it settles which of them the message
    // names.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"read-flash", hex}, "read-flash OUTPUT"},
        {{"read-flash", linked}, "read-flash OUTPUT"},
        {{"--record", linked, "verify"}, "--record"},
        {{"--serial-state", hex, "auto"}, "--serial-state"},
        {{"--serial-state", state, "--record", sameState, "auto"}, "--record"},
        {{"--record", rows, "read-flash", rowsAsHex}, "read-flash OUTPUT"},
    };
    // Taken before the loop so the check after it can prove that no refused run had opened its
    // output for writing, which would already have emptied the file.
    const std::string before = TempDir::read(hex);
    for (const auto& c : cases) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), part.begin(), part.end());
        // The row's words go last because some of them hold the operation and its operand, which
        // follow the shared options.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli("", args);
        const std::string shown = ::testing::PrintToString(args);
        EXPECT_EQ(run.exitCode, kExitUsage) << shown << " said: " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << shown << " said: " << run.err;
        EXPECT_NE(run.err.find("same file"), std::string::npos) << shown << " said: " << run.err;
    }
    EXPECT_EQ(TempDir::read(hex), before);
    EXPECT_EQ(TempDir::read(state), "0x100\n");
}

// Options as command-line users write them: --opt=value, and "--" before an operand that
// starts with a dash.
TEST(CommandLine, equalsFormAndDoubleDashAreTaken) {
    TempDir dir;
    const std::string in = dir.write("in.bin", std::string(64, 'x'));
    // The value is joined to the option in one word, so the parser has to split it at the equals
    // sign. The offset is a multiple of 16, as a .bin input requires.
    const CliRun equals = Cli("convert", {"--part=FG8190Sxx", "--offset=0x08000000", in, dir.file("a.bin")});
    EXPECT_EQ(equals.exitCode, 0) << equals.err;
    // A file whose name starts with a dash, written where it is named.
    const auto workingFolder = std::filesystem::current_path();
    // The operand itself has to begin with a dash, which a path with its folder in front would
    // not. The working folder belongs to the whole process, so it is put back right after the
    // call, before any check, and later tests are not affected.
    std::filesystem::current_path(dir.path());
    const CliRun afterDashes = Cli("convert", {"--part", "FG8190Sxx", "--", in, "-dashed.bin"});
    std::filesystem::current_path(workingFolder);
    EXPECT_EQ(afterDashes.exitCode, 0) << afterDashes.err;
    // Only the first 64 bytes are compared, since a .bin output covers the whole flash and goes on
    // with fill after the input's bytes.
    EXPECT_EQ(TempDir::read(dir.file("-dashed.bin")).substr(0, 64), std::string(64, 'x'));
}

TEST(CommandLine, helpAndVersionGoToStandardOutputAndExit0) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"help"}, {"run", "--help"}, {"convert", "-h"}, {"project", "export", "--help"}}) {
        const CliRun run = Cli("", args);
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(args);
        // The exit code table has to appear in the help of the program, of a subcommand and of a
        // nested one such as project export.
        EXPECT_NE(run.out.find(kExitCodesText), std::string::npos) << ::testing::PrintToString(args);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(Cli("run", {"--help"}).out.find("--record FILE.csv"), std::string::npos);
    EXPECT_NE(Cli("", {"--help"}).out.find("convert"), std::string::npos);
    for (const char* flag : {"-V", "--version", "version"}) {
        const CliRun run = Cli("", {flag});
        EXPECT_EQ(run.exitCode, 0);
        // The whole output is compared, so scripts can count on a single line holding the name, a
        // space and the version.
        EXPECT_EQ(run.out, std::string("tavrel200-cli ") + TAVREL_VERSION + "\n") << flag;
    }
}

// The table --help prints and the manual page's EXIT STATUS name the same codes.
TEST(CommandLine, exitCodeTableMatchesTheManualPage) {
    std::ifstream page(TAVREL_MANUAL_PAGE);
    // If the page cannot be opened the string is merely empty, and the ASSERT on the section
    // heading then stops the test.
    const std::string manual{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    const std::size_t section = manual.find(".SH EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    // The search for the next heading starts one character on, or it would find this one again. If
    // the section is the last, find gives npos, the length becomes huge and substr stops at the
    // end of the text.
    const std::string exitStatus = manual.substr(section, manual.find(".SH", section + 1) - section);
    std::istringstream table(kExitCodesText);
    int codes = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.size() < 3 || line[0] != ' ' || line[2] == ' ') continue;  // a heading or a continued line
        // The code starts at the third character and runs to the next space: in a line that begins
        // with two spaces, "10" and a space, find gives 4 and the length is 4 - 2 = 2.
        const std::string code = line.substr(2, line.find(' ', 2) - 2);
        // The newline on both sides makes the match exact, so code 1 is not found inside a line
        // for 10.
        EXPECT_NE(exitStatus.find("\n.B " + code + "\n"), std::string::npos) << code;
        ++codes;
    }
    // A fixed count keeps the loop from passing without having recognised a single row. Adding an
    // exit code means changing this number and the one below.
    EXPECT_EQ(codes, 7);
    std::size_t pageCodes = 0;
    for (std::size_t at = exitStatus.find("\n.B "); at != std::string::npos; at = exitStatus.find("\n.B ", at + 1))
        ++pageCodes;
    // The loop above finds codes missing from the page; the equal count finds entries that the
    // page has and the table lacks.
    EXPECT_EQ(pageCodes, 7u);
}

}  // namespace
}  // namespace tavrel::cli
