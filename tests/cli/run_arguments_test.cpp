// What "run" refuses before any port is opened, in the words the operator reads, and the
// read-address range it keeps when it accepts.

#include "run_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_session.h"
#include "temp_dir.h"

// Each case names only the options it gives; the rest keep their defaults, as when not typed.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel::cli {
namespace {

using tavrel::testing::TempDir;

// Begins with the closing quote of the second path, so a row spells a message as first option,
// quoted first path, second option, opening quote, second path and then this tail.
const std::string kSameFile = "\" are the same file: writing one would destroy the other";

// Each row hands one set of options to CheckArguments, which returns the problem as text, or
// nothing when it accepts, and gives a read-address range back through its second argument. Texts
// are compared whole, so a reworded message has to be changed here too. Some rows also fix which
// problem is told first: operands 8 and 7 break both the ADDR and the LEN rule, and the ADDR
// message is the one expected.
TEST(RunArguments, eachProblemIsToldInItsOwnWordsAndTheReadRangeIsKept) {
    TempDir dir;
    // The image file that most rows name with --file. It has to exist under a real path, because
    // the same-file rows compare it with other names of the same file on disk.
    const std::string in = dir.write("in.bin", std::string(64, 'x'));
    const std::string inLinked = dir.file("in-linked.bin");
    // A hard link is a second directory entry for the same file, with nothing in its path that
    // leads back to the first. Comparing path texts, or resolving symbolic links, would miss it;
    // the rows that use it pass only when the files themselves are compared.
    std::filesystem::create_hard_link(in, inLinked);
    // One byte is enough here: the rows that name this project and expect no problem show that the
    // check does not judge the contents of a project file.
    const std::string project = dir.write("line.qdx", "p");
    const std::string projectAlias = dir.file("line-alias.qdx");
    // The target comes first and the new link second. This is the other way for two names to meet
    // in one file, used by the row that gives the alias as --serial-state next to the project
    // itself.
    std::filesystem::create_symlink(project, projectAlias);
    // Also a single byte, accepted by the plain upgrade row, so a firmware file's contents are not
    // judged at this stage either.
    const std::string firmware = dir.write("box.fwr", "f");
    const std::string record = dir.write("rows.csv", "");
    // The record file under a name ending in .hex. A read-flash OUTPUT with an unknown ending such
    // as .txt is refused for that ending, so the link needs a known one for its row to reach the
    // same-file problem. The --db row uses the same link behind "sqlite:", and its message shows
    // the path without that prefix.
    const std::string recordAsHex = dir.file("flash-is-rows.hex");
    std::filesystem::create_hard_link(record, recordAsHex);
    // An existing state file for the rows about --serial-state. It is a file of its own, linked to
    // none of the others, so it causes no same-file problem by itself.
    const std::string serials = dir.write("serials.state", "");
    const std::string newFile = dir.file("not-there-yet.csv");  // no file yet: it is no other one
    // A catalogue name without a trailing blank, so it matches its entry exactly. The match with
    // the blank left out has a row of its own, with LKS32MC088C6Tx.
    const std::string part = "FG8190Sxx";
    // An empty optional, which equals the result of CheckArguments only when that reports no
    // problem. An empty string would be a different value and would not match.
    const std::optional<std::string> ok;
    // Each row adds the LEN operand as it was typed. The rows stand on both sides of the limits:
    // 16 and 4096 pass, while 0, 8, 24, 4112 and -16 end in this message.
    const std::string lenProblem = "read-address: LEN must be a multiple of 16 from 16 to 4096, not ";
    // The operand follows here as typed as well, so $FFFFFFFF keeps its dollar sign instead of
    // being shown as a number. An ADDR that does not fit 32 bits gets another message, as the row
    // with 0x100000000 shows.
    const std::string addrMultiple = "read-address: ADDR must be a multiple of 16 (0x10), not ";

    const struct {
        // Filled with designated initializers, which C++ accepts only in the order the members are
        // declared. Moving a member within RunOptions can therefore stop rows from compiling, and
        // a new row has to keep that order, for example .record before .part and .part before
        // .file.
        RunOptions options;
        // The exact text the operator reads, or the empty optional for options that are accepted.
        std::optional<std::string> problem;
        // Rows that leave this out demand that no range is set. That covers the other operations
        // and also the read-address rows that are refused, so a range must not be handed out
        // together with a problem.
        std::optional<ReadAddressRange> range = std::nullopt;
    } cases[] = {
        // accepted
        {{.part = part, .file = in, .operation = "auto"}, ok},
        {{.part = "LKS32MC088C6Tx", .file = in, .operation = "program"}, ok},  // its trailing blank left out
        {{.part = part, .file = in, .offset = 0x08000100, .operation = "program"}, ok},
        {{.project = project, .operation = "verify"}, ok},
        {{.firmware = firmware, .operation = "upgrade"}, ok},
        {{.part = part, .file = in, .operation = "read-flash", .operands = {dir.file("flash.hex")}}, ok},
        {{.part = part, .file = in, .format = "bin", .operation = "read-flash", .operands = {"-"}}, ok},
        {{.json = true, .part = part, .file = in, .operation = "read-flash", .operands = {dir.file("flash.s19")}}, ok},
        {{.serialState = serials, .serialRange = 100, .project = project, .operation = "download"}, ok},
        {{.record = newFile, .serialState = serials, .part = part, .file = in, .operation = "auto"}, ok},
        {{.database = "none", .part = part, .file = in, .operation = "auto"}, ok},
        {{.database = "sqlite:" + dir.file("station"), .part = part, .file = in, .operation = "auto"}, ok},
        {{.database = "postgresql:///chips?host=/run/postgresql", .outbox = dir.file("outbox.sqlite"), .part = part,
          .file = in, .operation = "auto"},
         ok},
        {{.readUid = true, .part = part, .file = in, .operation = "auto"}, ok},

        // the UID is read for the chip an automatic sequence passed
        {{.readUid = true, .part = part, .file = in, .operation = "verify"},
         "--read-uid is for auto only (read-id reads a UID alone)"},
        {{.readUid = true, .part = part, .file = in, .operation = "read-id"},
         "--read-uid is for auto only (read-id reads a UID alone)"},

        // the operation and its operands
        {{.part = part, .file = in, .operation = "frob"}, "unknown operation frob"},
        {{.part = part, .file = in, .operation = "Auto"}, "unknown operation Auto"},
        // a word records give chips that ran by themselves; no command starts it
        {{.part = part, .file = in, .operation = "standalone"}, "unknown operation standalone"},
        {{.part = part, .file = in, .operation = "auto", .operands = {"extra"}}, "auto takes 0 operand(s)"},
        {{.part = part, .file = in, .operation = "read-flash"}, "read-flash takes 1 operand(s)"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0x100"}}, "read-address takes 2 operand(s)"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "16", "32"}},
         "read-address takes 2 operand(s)"},

        // the firmware file belongs to an upgrade, and an upgrade writes nothing else
        {{.operation = "upgrade"}, "upgrade needs --firmware FILE"},
        {{.firmware = firmware, .part = part, .file = in, .operation = "auto"}, "--firmware is for the upgrade operation only"},
        {{.firmware = firmware, .project = project, .operation = "upgrade"},
         "upgrade takes no --project, --part, --file or --offset: it writes the --firmware file only"},
        {{.firmware = firmware, .part = part, .operation = "upgrade"},
         "upgrade takes no --project, --part, --file or --offset: it writes the --firmware file only"},
        {{.firmware = firmware, .file = in, .operation = "upgrade"},
         "upgrade takes no --project, --part, --file or --offset: it writes the --firmware file only"},
        {{.firmware = firmware, .offset = 0, .operation = "upgrade"},
         "upgrade takes no --project, --part, --file or --offset: it writes the --firmware file only"},
        {{.firmware = firmware, .serialState = serials, .operation = "upgrade"},
         "--serial-state: an upgrade gives no serial numbers"},

        // what read-flash writes and how
        {{.part = part, .file = in, .operation = "read-flash", .operands = {"-"}},
         "writing to standard output (-) needs --format hex, srec or bin"},
        {{.part = part, .file = in, .format = "elf", .operation = "read-flash", .operands = {dir.file("flash.hex")}},
         "--format takes hex, srec or bin, not \"elf\""},
        {{.part = part, .file = in, .operation = "read-flash", .operands = {dir.file("flash.txt")}},
         UnknownOutputText(dir.file("flash.txt"))},
        {{.json = true, .part = part, .file = in, .format = "hex", .operation = "read-flash", .operands = {"-"}},
         "--json and read-flash to standard output (-) cannot share it"},
        {{.part = part, .file = in, .format = "hex", .operation = "auto"}, "--format is for read-flash only"},

        // read-address ADDR LEN: the edges of each
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "16"}}, ok, ReadAddressRange{0, 16}},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"$FFFFFFF0", "4096"}}, ok,
         ReadAddressRange{0xFFFFFFF0, 4096}},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0x08000100", "0x40"}}, ok,
         ReadAddressRange{0x08000100, 64}},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"4096", "32"}}, ok,
         ReadAddressRange{4096, 32}},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"-16", "16"}},
         "read-address: ADDR -16 is no 32-bit address"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0x100000000", "16"}},
         "read-address: ADDR 0x100000000 is no 32-bit address"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"$FFFFFFFF", "16"}},
         addrMultiple + "$FFFFFFFF"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"8", "16"}}, addrMultiple + "8"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"8", "7"}}, addrMultiple + "8"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "0"}}, lenProblem + "0"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "8"}}, lenProblem + "8"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "24"}}, lenProblem + "24"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "4112"}}, lenProblem + "4112"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "-16"}}, lenProblem + "-16"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"foo", "16"}},
         "read-address: 'foo' is not a valid integer value"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "0x"}},
         "read-address: '0x' is not a valid integer value"},
        {{.part = part, .file = in, .operation = "read-address", .operands = {"0", "16.0"}},
         "read-address: '16.0' is not a valid integer value"},

        // where the image comes from
        {{.operation = "auto"}, "give either --project or both --part and --file"},
        {{.part = part, .operation = "auto"}, "give either --project or both --part and --file"},
        {{.file = in, .operation = "auto"}, "give either --project or both --part and --file"},
        {{.project = project, .part = part, .operation = "auto"}, "give either --project or both --part and --file"},
        {{.project = project, .file = in, .operation = "auto"}, "give either --project or both --part and --file"},
        {{.project = project, .offset = 0x08000100, .operation = "auto"}, "--offset is for --file, not --project"},
        {{.part = "NoSuchPart", .file = in, .operation = "auto"},
         "no part named \"NoSuchPart\" in the catalogue (see: tavrel200-cli parts)"},

        // serial numbers: a range only for a download, and a download only with one
        {{.serialRange = 100, .part = part, .file = in, .operation = "auto"}, "--serial-range is for download only"},
        {{.follow = true, .part = part, .file = in, .operation = "auto"}, "--follow is for offline and download only"},
        {{.serialState = serials, .project = project, .operation = "download"},
         "--serial-state: after a download the programmers number chips by themselves, past what the file keeps, "
         "unless --serial-range gives each its own numbers"},

        // what the run writes
        {{.record = "-", .part = part, .file = in, .operation = "auto"},
         "--record needs a file; --json writes the rows to standard output"},
        {{.record = inLinked, .part = part, .file = in, .operation = "auto"},
         "--record \"" + inLinked + "\" and --file \"" + in + kSameFile},
        {{.serialState = projectAlias, .project = project, .operation = "auto"},
         "--serial-state \"" + projectAlias + "\" and --project \"" + project + kSameFile},
        {{.record = firmware, .firmware = firmware, .operation = "upgrade"},
         "--record \"" + firmware + "\" and --firmware \"" + firmware + kSameFile},
        {{.record = record, .serialState = record, .part = part, .file = in, .operation = "auto"},
         "--record \"" + record + "\" and --serial-state \"" + record + kSameFile},
        {{.record = record, .part = part, .file = in, .operation = "read-flash", .operands = {recordAsHex}},
         "read-flash OUTPUT \"" + recordAsHex + "\" and --record \"" + record + kSameFile},
        {{.part = part, .file = in, .operation = "read-flash", .operands = {inLinked}},
         "read-flash OUTPUT \"" + inLinked + "\" and --file \"" + in + kSameFile},

        // who and where, as every row carries them: one line of UTF-8 text each
        {{.station = "Line 3, station \"B\"", .operatorName = "Zoë O'Neil", .lot = "WO-4711/2", .part = part, .file = in,
          .operation = "auto"}, ok},
        {{.station = std::string(), .part = part, .file = in, .operation = "auto"},
         "--station needs a name (without it: the host name)"},
        {{.operatorName = "", .lot = "", .part = part, .file = in, .operation = "auto"}, ok},  // none named
        {{.operatorName = "Ann\nLot=7", .part = part, .file = in, .operation = "auto"},
         "--operator \"Ann\nLot=7\" holds a control character (a line break, a tab)"},
        {{.station = "st\t1", .part = part, .file = in, .operation = "auto"},
         "--station \"st\t1\" holds a control character (a line break, a tab)"},
        {{.lot = "L\xE9" "1", .part = part, .file = in, .operation = "auto"},
         "--lot \"L\xEF\xBF\xBD" "1\" is not UTF-8 text"},
        {{.record = record, .database = "sqlite:" + recordAsHex, .part = part, .file = in, .operation = "auto"},
         "--record \"" + record + "\" and --db \"" + recordAsHex + kSameFile},
        {{.database = "postgresql://line/chips", .outbox = in, .part = part, .file = in, .operation = "auto"},
         "--outbox \"" + in + "\" and --file \"" + in + kSameFile},

        // the chips' database
        {{.database = "postgresql://tavrel:pw@line/chips", .part = part, .file = in, .operation = "auto"},
         "--db: the line database's address carries a password; keep it in ~/.pgpass (mode 0600) or a service "
         "file instead, where no process list or settings file shows it"},
        {{.database = "chips.csv", .part = part, .file = in, .operation = "auto"},
         "--db: \"chips.csv\" names no database: give none, sqlite:PATH, a PATH ending .sqlite or .db, or a "
         "postgresql:// address"},
        {{.database = "none", .outbox = dir.file("outbox.sqlite"), .part = part, .file = in, .operation = "auto"},
         "--outbox is for a postgresql:// --db, where rows wait for the server"},
        {{.outbox = dir.file("outbox.sqlite"), .part = part, .file = in, .operation = "auto"},
         "--outbox is for a postgresql:// --db, where rows wait for the server"},

        // serial numbers from the line's pool: one keeper, in a database, for chips the host numbers
        {{.serialPool = "line4", .project = project, .operation = "auto"}, ok},
        {{.serialPool = "line4", .serialRange = 100, .project = project, .operation = "download"}, ok},
        {{.serialState = serials, .serialPool = "line4", .project = project, .operation = "auto"},
         "--serial-pool and --serial-state: give one keeper of the line's numbers"},
        {{.serialPool = "line4", .database = "none", .project = project, .operation = "auto"},
         "--serial-pool needs a database: not with --db none"},
        {{.serialPool = "line4", .project = project, .operation = "offline"},
         "--serial-pool: in stand-alone programming the boxes number chips by themselves, past any leased block"},
        {{.serialPool = "line4", .project = project, .operation = "download"},
         "--serial-pool: after a download the programmers number chips by themselves, past the leased block, unless "
         "--serial-range gives each its own numbers"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure by its operation and operands, for example "read-address 8
        // 7". The other options are not listed; the expected text that follows helps to tell such
        // rows apart.
        std::string shown = c.options.operation;
        for (const std::string& operand : c.options.operands) shown += " " + operand;
        // Adds this text to a failure reported during the current pass. It ends with the pass, so
        // a row never carries the label of the one before.
        SCOPED_TRACE(shown + " / expecting: " + c.problem.value_or("no problem"));
        // Made anew for each row, so a range kept by an earlier row cannot pass for the result of
        // this one.
        std::optional<ReadAddressRange> range;
        // An EXPECT, so after a wrong text the range of the same row is still checked. Two
        // optionals are equal when both are empty or both hold the same text.
        EXPECT_EQ(CheckArguments(c.options, range), c.problem);
        // Has to be an ASSERT: the lines below read both optionals, and reading an empty one is
        // undefined. A mismatch here ends the whole test, and the rows after it are not run.
        ASSERT_EQ(range.has_value(), c.range.has_value());
        // The assertion above made both sides agree, so testing one of them is enough for both.
        if (range) {
            // Operands with $ or 0x are read as hexadecimal and bare digits as decimal: $FFFFFFF0
            // gives 0xFFFFFFF0, while 4096 stays 4096.
            EXPECT_EQ(range->address, c.range->address);
            // The length follows the same number rules, so "0x40" has to arrive as 64, which is a
            // multiple of 16 within the limits.
            EXPECT_EQ(range->length, c.range->length);
        }
    }
}

// PortPatterns splits text and keeps the order of the items. It does not look for ports: the item
// with the star comes back with its star, still a pattern.
TEST(RunArguments, portPatternsAreTheCommaSeparatedItemsThatAreNotEmpty) {
    // The parentheses around the expected vector are needed, because the preprocessor would
    // otherwise take the comma inside the braces as the start of another macro argument.
    EXPECT_EQ(PortPatterns("/dev/ttyUSB0,/dev/ttyACM*"), (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM*"}));
    // Four commas make five pieces, of which the first, third and last are empty. The two that are
    // left stay in their order.
    EXPECT_EQ(PortPatterns(",/dev/a,,/dev/b,"), (std::vector<std::string>{"/dev/a", "/dev/b"}));
    // Empty text gives an empty list, not a list holding one empty pattern.
    EXPECT_EQ(PortPatterns(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrel::cli
