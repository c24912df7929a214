// The file tools of the command line, run in-process on real files.

#include "cli_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "exit_codes.h"
#include "temp_dir.h"

namespace tavrel::cli {
namespace {

using tavrel::testing::TempDir;

// Runs convert and the project commands on files in a temporary folder and checks exit codes,
// messages and the bytes that come out; a few cases use run to show that it refuses the same
// input. Pattern makes the repeatable data and HexOf wraps it as Intel HEX, so an image can be
// compared with the bytes it began as. Where srec_cat and objcopy are installed, files written by
// them check the readers against something other than this code. Through the tables, exit code 2
// stands for wrong arguments and 1 for a file that cannot be used.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte i is i * 31 + 7 modulo 256: 07, 26, 45, 64 and so on. As 31 is odd, 256 bytes in a row
    // are all different, so data shifted by less than 256 bytes does not compare equal.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
}

// 16 bytes per record at 0x08000000 onwards, the way a linker writes a small program.
std::string HexOf(const std::string& bytes, std::uint32_t address) {
    // The 04 record sets the upper half of the address to 0x0800, with 02+04+08 = 0E and so
    // checksum F2. It is the same whatever address is passed in, so a caller that wants another
    // upper half has to remove this line. No second one is written, so the data must end within
    // these 64 KB.
    std::string text = ":020000040800F2\n";
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
        // A data record carries the low 16 bits of its address only; the upper half comes from the
        // record above.
        const std::uint32_t a = (address + static_cast<std::uint32_t>(at)) & 0xFFFF;
        // The checksum covers the count and both address bytes as well as the data. The record
        // type is 00 and adds nothing.
        std::uint8_t sum = static_cast<std::uint8_t>(n + (a >> 8) + (a & 0xFF));
        char line[80];
        // p counts the characters written so far: 9 after the colon, count, address and type. A
        // full record takes 9 + 32 + 2 characters and a newline, well within the 80 of the buffer.
        int p = std::snprintf(line, sizeof line, ":%02zX%04X00", n, a);
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<std::uint8_t>(bytes[at + i]);
            sum = static_cast<std::uint8_t>(sum + b);
            p += std::snprintf(line + p, sizeof line - static_cast<std::size_t>(p), "%02X", b);
        }
        // The last byte makes the whole record add up to 0 modulo 256. For Pattern(4) at
        // 0x08000000 the sum is 04+07+26+45+64 = DA, so the record ends in 26.
        std::snprintf(line + p, sizeof line - static_cast<std::size_t>(p), "%02X\n", static_cast<std::uint8_t>(-sum));
        text += line;
    }
    return text + ":00000001FF\n";
}

TEST(ConvertCommand, hexToBinaryCoversTheWholeFlash) {
    TempDir dir;
    // 1000 is not a multiple of 16, so the last of the 63 data records holds only 8 bytes and the
    // short record is read too.
    const std::string data = Pattern(1000);
    const std::string input = dir.write("in.hex", HexOf(data, 0x08000000));
    const CliRun run = Cli("convert", {"--part", "FG8190F48xx", input, dir.file("out.bin")});
    EXPECT_EQ(run.exitCode, 0);
    const std::string out = TempDir::read(dir.file("out.bin"));
    // The image is as long as the part's flash, not as the data. This has to hold before out[1000]
    // is read below.
    ASSERT_EQ(out.size(), 64u * 1024);
    EXPECT_EQ(out.substr(0, 1000), data);
    EXPECT_EQ(out[1000], '\0');  // FG fill
    // The range is inclusive: 1000 bytes from 0x08000000 end at 0x08000000 + 999 = 0x080003E7.
    EXPECT_NE(run.out.find("加载文件地址空间   ：0x08000000-0x080003E7."), std::string::npos);
}

TEST(ConvertCommand, binAtAnOffsetToHex) {
    TempDir dir;
    const std::string input = dir.write("in.bin", Pattern(64));
    const CliRun run =
        Cli("convert", {"--part", "LKS32MC088C6Tx", "--offset", "0x100", input, dir.file("out.hex")});
    EXPECT_EQ(run.exitCode, 0);
    const std::string hex = TempDir::read(dir.file("out.hex"));
    // The output starts straight with a data record of 0x10 bytes, with no 04 address record
    // before it.
    EXPECT_EQ(hex.substr(0, 3), ":10");
    // The HEX writer ends its lines with CR and LF, while HexOf above uses LF alone.
    EXPECT_NE(hex.find(":00000001FF\r\n"), std::string::npos);
}

TEST(ConvertCommand, badLineStopsUnlessKeepGoing) {
    TempDir dir;
    std::string text = HexOf(Pattern(32), 0x08000000);
    // Nine characters of the second line are skipped: the colon, count, address and type. The
    // first data byte is then 07, and turning it into 00 leaves the checksum off by 7.
    text.replace(text.find('\n') + 1 + 9, 2, "00");  // a data byte changed: checksum error on line 2
    const std::string input = dir.write("bad.hex", text);
    const CliRun stopped = Cli("convert", {"--part", "FG8190Sxx", input, dir.file("a.bin")});
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.bin")));
    const CliRun kept = Cli("convert", {"--part", "FG8190Sxx", "--keep-going", input, dir.file("b.bin")});
    // --keep-going gets the image written but does not hide the bad line: the exit code is still
    // 1.
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(TempDir::read(dir.file("b.bin")).size(), 64u * 1024);
}

TEST(ConvertCommand, usageAndFileErrors) {
    TempDir dir;
    const std::string input = dir.write("in.bin", Pattern(16));
    // The rows with 2 fail on their words alone. Those with 1 have well-formed arguments but meet
    // a missing input, an address outside the part's flash or an output folder that does not
    // exist.
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--part", "NoSuchPart", input, dir.file("o.bin")}, 2},
        {{input, dir.file("o.bin")}, 2},
        {{"--part", "FG8190Sxx", input}, 2},
        {{"--part", "FG8190Sxx", "--offset", "zz", input, dir.file("o.bin")}, 2},
        {{"--part", "FG8190Sxx", "--bogus", input, dir.file("o.bin")}, 2},
        {{"--part", "FG8190Sxx", dir.file("missing.hex"), dir.file("o.bin")}, 1},
        {{"--part", "FG8190Sxx", "--offset", "0x100", input, dir.file("o.bin")}, 1},  // below the flash
        {{"--part", "FG8190Sxx", input, dir.file("no/dir/o.bin")}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cli("convert", c.args).exitCode, c.exitCode) << ::testing::PrintToString(c.args);
    }
}

// What a line engineer feeds the tools: files under the names toolchains give them,
// written by an independent tool; the image that comes out is the file's.
TEST(ConvertCommand, sRecordFilesUnderEveryCommonNameFromSrecCat) {
    // The shell's own command -v tells whether the tool is there; without it the test is skipped,
    // not failed.
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat not installed";
    TempDir dir;
    const std::string data = Pattern(3000);
    const std::string bin = dir.write("app.bin", data);
    // The names differ but the data lines do not: 0x08000000 needs more than 24 bits, so they are
    // S3 records even in a file called .S19. That name also checks that the ending is recognised
    // in capitals.
    for (const char* name : {"app.mot", "app.srec", "app.s28", "app.s37", "app.S19"}) {
        const std::string input = dir.file(name);
        const std::string tool = std::string("srec_cat ") + bin + " -binary -offset 0x08000000 -o " + input + " -motorola";
        ASSERT_EQ(std::system(tool.c_str()), 0) << tool;
        const CliRun run = Cli("convert", {"--part", "FG8190Sxx", input, dir.file("out.bin")});
        EXPECT_EQ(run.exitCode, 0) << name << run.out;
        EXPECT_EQ(TempDir::read(dir.file("out.bin")).substr(0, data.size()), data) << name;
    }
}

TEST(ConvertCommand, whatCannotBeReadRightIsRefused) {
    TempDir dir;
    const std::string inside = dir.write("in.hex", HexOf(Pattern(64), 0x08000000));
    std::string atZero = HexOf(Pattern(64), 0);
    // Without the first line the records are left with plain addresses from 0, which lie outside
    // this part's flash.
    atZero.replace(0, atZero.find('\n') + 1, "");  // linked for address 0: no 04 record
    std::string crOnly = HexOf(Pattern(64), 0x08000000);
    // A reader that splits lines at LF only would see this whole file as one line.
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    // The rows write their input files while the table is being built, so all of them exist before
    // the first command runs. The "larger, allowed" row relies on that: it reads the big.bin that
    // the row above it wrote.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"unknown input name", {"--part", "FG8190Sxx", dir.write("app.txt", HexOf(Pattern(4), 0x08000000)), dir.file("o.bin")}, 1},
        {"unknown output name", {"--part", "FG8190Sxx", inside, dir.file("o.out")}, 2},
        {"linked for another address", {"--part", "FG8190Sxx", dir.write("zero.hex", atZero), dir.file("o.bin")}, 1},
        {"larger than the part", {"--part", "LKS32MC088C6Tx", dir.write("big.bin", Pattern(40 * 1024)), dir.file("o.bin")}, 1},
        {"larger, allowed", {"--part", "LKS32MC088C6Tx", "--allow-outside", dir.file("big.bin"), dir.file("o.bin")}, 0},
        {"lone CR line ends", {"--part", "FG8190Sxx", dir.write("cr.hex", crOnly), dir.file("cr.bin")}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Cli("convert", c.args).exitCode, c.exitCode) << c.what;
    EXPECT_EQ(TempDir::read(dir.file("cr.bin")).substr(0, 64), Pattern(64));  // every record, not the first only
}

// A file cut at a line boundary reads without a bad line; only the missing end record
// tells it. Whole files come from independent writers.
TEST(ConvertCommand, aRecordFileWithoutItsEndIsRefusedUnlessAllowed) {
    if (std::system("command -v srec_cat >/dev/null 2>&1 && command -v objcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "srec_cat or objcopy not installed";
    TempDir dir;
    const std::string data = Pattern(3000);
    const std::string bin = dir.write("app.bin", data);
    // Three whole files with the same bytes at the same address, one Intel HEX and two S-record
    // files, the latter from different tools so that the check does not rest on one writer's
    // habits.
    const std::string writers[] = {
        "srec_cat " + bin + " -binary -offset 0x08000000 -o " + dir.file("whole.hex") + " -intel",
        "srec_cat " + bin + " -binary -offset 0x08000000 -o " + dir.file("whole.mot") + " -motorola",
        "objcopy -I binary -O srec --change-addresses 0x08000000 " + bin + " " + dir.file("whole.s19"),
    };
    for (const std::string& writer : writers) ASSERT_EQ(std::system(writer.c_str()), 0) << writer;
    for (const char* name : {"whole.hex", "whole.mot", "whole.s19"}) {
        SCOPED_TRACE(name);
        const std::string whole = TempDir::read(dir.file(name));
        const std::string cutName = std::string("cut-") + name;
        // Cut after the last data line: everything that follows it is gone.
        std::size_t end = 0;
        // Steps from line start to line start and ends when at reaches the size. The last line has
        // to end in a newline too: otherwise find gives npos, npos + 1 is 0 and the scan would
        // start over.
        for (std::size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1) {
            // In Intel HEX the record type is the two characters at offset 7, after the colon,
            // count and address, and 00 means data. In S-records the digit after the S tells: S1
            // to S3 carry data, while S0 is a header and S7 to S9 end the file.
            const bool data = whole.compare(at, 1, ":") == 0 ? whole.compare(at + 7, 2, "00") == 0
                                                             : whole[at + 1] >= '1' && whole[at + 1] <= '3';
            if (data) end = whole.find('\n', at) + 1;
        }
        const std::string cut = dir.write(cutName, whole.substr(0, end));
        // Makes sure something was really cut off, or the refusals below would be expected of a
        // whole file.
        ASSERT_LT(cut.size(), whole.size());

        // The image of the whole file is kept as the reference for the cut one further down.
        EXPECT_EQ(Cli("convert", {"--part", "FG8190Sxx", dir.file(name), dir.file("w.bin")}).exitCode, 0);
        const CliRun refused = Cli("convert", {"--part", "FG8190Sxx", cut, dir.file("c.bin")});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("may have been cut short. --allow-no-end loads it."), std::string::npos)
            << refused.err;
        // A refusal must leave no output behind, not even a partial image that could be mistaken
        // for a good one.
        EXPECT_FALSE(std::filesystem::exists(dir.file("c.bin")));
        EXPECT_EQ(Cli("project", {"create", "--part", "FG8190Sxx", cut, dir.file("c.qdx")}).exitCode, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("c.qdx")));
        // run refuses the file as well but reports it as kExitSetup, its own code, where the file
        // tools give 1. The --ports path is one that this test never creates.
        EXPECT_EQ(Cli("run", {"--ports", dir.file("none"), "--part", "FG8190Sxx", "--file", cut, "program"}).exitCode,
                  kExitSetup);

        const CliRun allowed = Cli("convert", {"--part", "FG8190Sxx", "--allow-no-end", cut, dir.file("c.bin")});
        EXPECT_EQ(allowed.exitCode, 0);
        EXPECT_NE(allowed.out.find("loaded as it is"), std::string::npos);
        // No data line was lost in the cut, so both images have to agree over the 3000 bytes.
        EXPECT_EQ(TempDir::read(dir.file("c.bin")).substr(0, 3000), TempDir::read(dir.file("w.bin")).substr(0, 3000));
        // The next name reuses c.bin and first checks that the refused run did not create it, so
        // it must be gone by then.
        std::filesystem::remove(dir.file("c.bin"));
    }
}

TEST(FileCommands, aBinOffsetOffASixteenByteBoundaryIsAUsageError) {
    TempDir dir;
    const std::string input = dir.write("in.bin", Pattern(64));
    // The offsets leave remainders of 8, 1 and 15 when divided by 16. The same rule has to hold in
    // each of the three commands that take --offset with a .bin file.
    const struct {
        const char* command;
        std::vector<std::string> args;
    } cases[] = {
        {"convert", {"--part", "FG8190Sxx", "--offset", "0x08000008", input, dir.file("o.bin")}},
        {"project", {"create", "--part", "FG8190Sxx", "--offset", "0x08001001", input, dir.file("p.qdx")}},
        {"run", {"--ports", dir.file("none"), "--part", "FG8190Sxx", "--file", input, "--offset", "0x0800000F", "program"}},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.command, c.args);
        EXPECT_EQ(run.exitCode, 2) << c.command;
        EXPECT_NE(run.err.find("is not a multiple of 16"), std::string::npos) << run.err;
    }
    // Checked before the accepted case below, which writes this same o.bin.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.qdx")));
    // The next multiple of 16 after the flash start is taken, so the rule asks for 16 bytes and no
    // coarser step.
    EXPECT_EQ(Cli("convert", {"--part", "FG8190Sxx", "--offset", "0x08000010", input, dir.file("o.bin")}).exitCode, 0);
}

// Writing over what is being read would lose the input: by its own name, through a link
// of either kind, or by another spelling of the path.
TEST(FileCommands, anOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string hex = HexOf(Pattern(256), 0x08000000);
    const std::string input = dir.write("app.hex", hex);
    // A hard link shares the file itself and a symbolic link only names it, so the comparison has
    // to recognise both, on the input side as well as the output side.
    ASSERT_EQ(::link(input.c_str(), dir.file("hard.hex").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft.hex").c_str()), 0);
    ASSERT_EQ(Cli("project", {"create", "--part", "FG8190Sxx", input, dir.file("line.qdx")}).exitCode, 0);
    const std::string project = TempDir::read(dir.file("line.qdx"));
    // The project gets a second name ending in .hex so that export can tell the output format from
    // it and reaches the comparison of files.
    ASSERT_EQ(::link(dir.file("line.qdx").c_str(), dir.file("line-hard.hex").c_str()), 0);
    // The fourth row leaves the folder and comes back by its name, so the path text differs while
    // the file is the same. In the --nvm row the clash is with that option's file, not with INPUT:
    // in.bin is never written, and the refusal is expected all the same.
    const struct {
        const char* command;
        std::vector<std::string> args;
    } cases[] = {
        {"convert", {"--part", "FG8190Sxx", input, input}},
        {"convert", {"--part", "FG8190Sxx", input, dir.file("hard.hex")}},
        {"convert", {"--part", "FG8190Sxx", dir.file("soft.hex"), input}},
        {"convert", {"--part", "FG8190Sxx", input, dir.file("./../") + dir.path().filename().string() + "/app.hex"}},
        {"project", {"create", "--part", "FG8190Sxx", input, dir.file("hard.hex")}},
        {"project", {"create", "--part", "FG8190Sxx", "--nvm", input, dir.file("in.bin"), dir.file("soft.hex")}},
        {"project", {"export", dir.file("line.qdx"), dir.file("line-hard.hex")}},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.command, c.args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find("writing it would destroy what is read"), std::string::npos) << run.err;
    }
    // Exit code and message could be right after the damage was done, so the contents of both
    // files are compared with what they held before.
    EXPECT_EQ(TempDir::read(input), hex);
    EXPECT_EQ(TempDir::read(dir.file("line.qdx")), project);
}

TEST(ProjectCommands, createShowAndExport) {
    TempDir dir;
    const std::string data = Pattern(4096);
    const std::string input = dir.write("app.hex", HexOf(data, 0x08000000));
    const std::string project = dir.file("line.qdx");
    // Control names go in through --set, but show prints the project's own field names: 0x100
    // given to SNEdit1 comes back as snValue 0x00000100.
    const CliRun created = Cli("project", {"create", "--part", "CPT2816QN24-A1", "--set", "CheckBoxSN=1",
                                                "--set", "SNEdit1=0x100", "--set", "SpinEditIn=600", input, project});
    ASSERT_EQ(created.exitCode, 0) << created.out;
    // The exact size pins the file layout; a field added, dropped or resized shows up here.
    EXPECT_EQ(TempDir::read(project).size(), 36500u);

    const CliRun shown = Cli("project", {"show", project});
    EXPECT_EQ(shown.exitCode, 0);
    // fileName must be the bare app.hex although the input was given with its folder. A flashEnd
    // of 0x08007FFF means 32 KB from 0x08000000, so the 4096 bytes fill only the start.
    for (const char* expected : {"Project File Open Success!\n", "part: \"CPT2816QN24-A1\"\n", "family: CPT\n",
                                 "fileName: app.hex\n", "snValue: 0x00000100\n", "snEnabled: 0x0F\n",
                                 "chipInTime: 20\n", "flashEnd: 0x08007FFF\n"})
        EXPECT_NE(shown.out.find(expected), std::string::npos) << expected;

    const CliRun exported = Cli("project", {"export", project, dir.file("flash.bin")});
    EXPECT_EQ(exported.exitCode, 0);
    // The data has now gone from HEX into the project and out again as binary, so a loss in either
    // direction shows.
    EXPECT_EQ(TempDir::read(dir.file("flash.bin")).substr(0, 4096), data);
}

TEST(ProjectCommands, badProjectsAndUsage) {
    TempDir dir;
    const std::string junk = dir.write("junk.qdx", "definitely not a project");
    const CliRun shown = Cli("project", {"show", junk});
    EXPECT_EQ(shown.exitCode, 1);
    // A file that is not a project must not yield even the first lines of a listing; the reason
    // goes to standard error alone.
    EXPECT_EQ(shown.out, "");
    EXPECT_NE(shown.err.find("Not Valid Dunmor Project File!"), std::string::npos) << shown.err;
    EXPECT_EQ(Cli("project", {"show", dir.file("absent.qdx")}).exitCode, 1);
    EXPECT_EQ(Cli("project", {"frob"}).exitCode, 2);
    EXPECT_EQ(Cli("project", {}).exitCode, 2);
    EXPECT_EQ(Cli("project", {"create", "--part", "FG8190Sxx", "--set", "NoSuchControl=1",
                                      dir.write("a.bin", "x"), dir.file("p.qdx")})
                  .exitCode,
              2);
    // Here the control exists, since 600 is accepted for it above, but 5 is not a value it takes.
    // A bad value is a usage error just like an unknown name.
    EXPECT_EQ(Cli("project", {"create", "--part", "FG8190Sxx", "--set", "SpinEditIn=5",
                                      dir.write("b.bin", "x"), dir.file("p.qdx")})
                  .exitCode,
              2);
}

// "-" as OUTPUT: the image alone on standard output, byte for byte what a file gets; the
// panel's lines move to standard error so they cannot corrupt it.
TEST(OutputTargets, dashWritesTheImageToStandardOutput) {
    TempDir dir;
    const std::string data = Pattern(4096);
    const std::string input = dir.write("app.hex", HexOf(data, 0x08000000));
    // The reference comes from the same input written to a named file. The ending .mot selects
    // S-records, which --format srec has to ask for below because "-" has no ending.
    ASSERT_EQ(Cli("convert", {"--part", "FG8190Sxx", input, dir.file("ref.mot")}).exitCode, 0);
    const CliRun srec = Cli("convert", {"--part", "FG8190Sxx", "--format", "srec", input, "-"});
    EXPECT_EQ(srec.exitCode, 0) << srec.err;
    EXPECT_EQ(srec.out, TempDir::read(dir.file("ref.mot")));
    EXPECT_NE(srec.err.find("has been loaded"), std::string::npos);
    // The dash must not be taken for a file name and leave a file called "-" in the working
    // folder.
    EXPECT_FALSE(std::filesystem::exists("-"));

    const std::string project = dir.file("line.qdx");
    ASSERT_EQ(Cli("project", {"create", "--part", "FG8190Sxx", input, project}).exitCode, 0);
    const CliRun bin = Cli("project", {"export", "--format=bin", project, "-"});
    EXPECT_EQ(bin.exitCode, 0) << bin.err;
    // The size proves that no message text was mixed into the image, and it has to be right before
    // the bytes are compared.
    ASSERT_EQ(bin.out.size(), 64u * 1024);
    EXPECT_EQ(bin.out.substr(0, data.size()), data);
}

// An OUTPUT that is a symbolic link writes the file it names, wherever that is and
// whether or not it exists yet; the link stays a link.
TEST(OutputTargets, aSymbolicLinkWritesItsTarget) {
    TempDir dir;
    const std::string data = Pattern(256);
    const std::string input = dir.write("app.hex", HexOf(data, 0x08000000));
    std::filesystem::create_directories(dir.file("images"));
    const std::string existing = dir.write("images/current.bin", "old contents");
    // A relative target counts from the folder that holds the link, not from the working folder,
    // so resolving it the wrong way would write somewhere else.
    std::filesystem::create_symlink("images/current.bin", dir.file("relative.bin"));
    std::filesystem::create_symlink(dir.file("relative.bin"), dir.file("chain.bin"));  // link to a link
    // The link points at a file that does not exist yet, so code that needs the target to be there
    // in order to resolve it would fail here.
    std::filesystem::create_symlink(dir.file("images/new.bin"), dir.file("dangling.bin"));
    const struct {
        const char* link;
        std::string target;
    } cases[] = {
        {"relative.bin", existing},
        {"chain.bin", existing},
        {"dangling.bin", dir.file("images/new.bin")},
    };
    for (const auto& c : cases) {
        // The first two links share a target, so it is removed before each run and the bytes read
        // below can only come from that run.
        std::filesystem::remove(c.target);
        const CliRun run = Cli("convert", {"-q", "--part", "FG8190Sxx", input, dir.file(c.link)});
        EXPECT_EQ(run.exitCode, 0) << c.link << run.err;
        // is_symlink looks at the link itself. Writing a temporary file and renaming it over the
        // link's own name would replace the link with a plain file and fail here.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.link))) << c.link;
        const std::string written = TempDir::read(c.target);
        ASSERT_EQ(written.size(), 64u * 1024) << c.link;
        EXPECT_EQ(written.substr(0, data.size()), data) << c.link;
    }
    // No temporary file is left beside the link or the target.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u + 3 + 1 + 2);  // app.hex, three links, images/, its two files
}

}  // namespace
}  // namespace tavrel::cli
