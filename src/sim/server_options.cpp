/*
 * Turns the simulator's command line into one finished configuration per box, and supplies the
 * help text. Parsing has two phases, because the number of boxes is certain only once the whole
 * line is read. The argument loop writes run-wide values straight into the options but keeps box
 * options as closures. After the checks, those closures are replayed over a new ProgrammerConfig
 * for each box. Bad input is thrown as BadOption from the parse helpers or the loop, and ends up
 * as the error text in the result. Help and firmware requests return before the second phase, so
 * they add no boxes.
 */
#include "server_options.h"

#include <functional>
#include <limits>
#include <stdexcept>

#include "firmware_file_writer.h"

namespace tavrel::sim {
namespace {

// One box option, held back until the configurations it edits exist.
struct BoxSetting {
    std::optional<int> box;  // none: every box
    // Runs once for every box it matches, so it must copy what it captured into the config and not
    // use it up; otherwise the second box would get an emptied value.
    std::function<void(ProgrammerConfig&)> apply;
};

// Its base is runtime_error, while the number conversions of the standard library throw
// logic_error types. The two kinds of catch in this code therefore never take each other's
// exceptions.
class BadOption : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts 0 to max inclusive and throws BadOption for anything else. Callers cast the result to
// narrower types without a check of their own, so max has to fit the type they cast to.
std::uint64_t ParseUnsigned(const std::string& option, const std::string& text, std::uint64_t max) {
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        // stoull accepts a minus sign and wraps, so "-1" would come back as the largest 64-bit
        // value, which the seed's limit lets through. The exception thrown here is a logic_error,
        // so the handler below words it like any other non-number.
        if (!text.empty() && text[0] == '-') throw std::invalid_argument(text);
        value = std::stoull(text, &used, 0);  // decimal, or hexadecimal with 0x
    } catch (const std::logic_error&) {
        // Reached for empty text and text without leading digits (invalid_argument), and also for
        // values beyond 64 bits (out_of_range), which get the same message.
        throw BadOption(option + ": not a number: " + text);
    }
    // stoull stops quietly at the first character it cannot use: "12ms" gives 12 with used 2, but
    // the text has 4 characters, so it is refused.
    if (used != text.size()) throw BadOption(option + ": not a number: " + text);
    if (value > max) throw BadOption(option + ": at most " + std::to_string(max) + ": " + text);
    return value;
}

// Like ParseUnsigned, requires the whole text to be consumed; both ends of the range, 0 and 1, are
// valid.
double ParseProbability(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::logic_error&) {
        throw BadOption(option + ": not a number: " + text);
    }
    // The range test is written as a negated "inside" because stod also reads "nan". Every
    // comparison with NaN is false, so this form refuses it, where "value < 0 || value > 1" would
    // let it pass.
    if (used != text.size() || !(value >= 0.0 && value <= 1.0))
        throw BadOption(option + ": a probability from 0 to 1: " + text);
    return value;
}

// Puts the version in place of the identity's version token, or after the model name.
std::string WithVersion(const std::string& identity, const std::string& version) {
    // For "Tavrel200KCP V2.1, 2026" and version V2.0, the space is found at 12 and the comma at
    // 17. The first 13 characters, the new token and ", 2026" join to "Tavrel200KCP V2.0, 2026".
    const std::size_t at = identity.find(" V");
    if (at == std::string::npos) return identity + " " + version;
    // The search starts one past the found space, which would otherwise match at once as the end
    // of the token. With no space or comma after it, the token runs to the end of the text and
    // nothing is appended.
    const std::size_t end = identity.find_first_of(" ,", at + 1);
    return identity.substr(0, at + 1) + version + (end == std::string::npos ? std::string() : identity.substr(end));
}

}  // namespace

// Plain literal text: limits and defaults are typed by hand, not taken from the constants the
// parser uses. A change to an option, its range or kMaxBoxes has to be repeated here.
std::string ServerUsage() {
    return R"(usage: tavrel200-sim --count N --link-dir DIR [options]
       tavrel200-sim --write-firmware FILE --firmware-version V [--firmware-end ADDR]

Serves N simulated Tavrel200 programmers (1 to 8) on pseudo-terminals reachable as
DIR/ttyVCP0 .. DIR/ttyVCP{N-1}, until SIGINT or SIGTERM (the links are then removed).

Line and run:
  --baud RATE               pace output at RATE baud, 11 bits per byte (0: unpaced; default 0)
  --seed S                  seed of every random choice (box i uses S + i; default 1)
  --reconnect-ms MS         a box whose line dropped comes back after MS on a new pty
                            under the same link (default: it stays away)
  --adapter-latency-ms N    stand in a USB serial adapter with an N ms latency timer:
                            replies leave in packets of at most 64 bytes, and one that
                            does not fill is held until N ms pass (default 0: no adapter)
  --chip-digest BYTES       on SIGUSR1 print one line "chips at=US box0=D0 box1=D1 ...":
                            the monotonic clock in microseconds and, per box, the FNV-1a
                            64-bit digest (hex) of the first BYTES of its chip's flash

On SIGINT or SIGTERM the simulator prints what each box did before it ends: one line
"summary box=I ..." per box and "summary total ..." with the chips the boxes reported
finished (ok=, ng=), the random faults injected by kind and the reconnections.

Box options (every box; put --box I in front of one to set it for box I only,
e.g. --box 1 --silent):
  --identity TEXT           identity text (default "Tavrel200KCP V2.1, 2026")
  --version V               version token in the identity text, e.g. V2.0
  --jq                      mark the identity reply "JQ" (asks for a firmware upgrade)
  --block-ms MS             device time per command before its reply
  --handshake-ms MS         device time before the answer to the search's handshake
  --progress                send progress frames while working on host commands
  --standalone-interval MS  chip insertion period in stand-alone mode (default 2000)
  --standalone-chips N      after each restart into stand-alone mode, N chips and no more
                            (default 0: chips until the host takes the box back)
  --fail-rate P             chance that a stand-alone chip fails (0 to 1)
  --standalone-log          at the end, after the summary, one line per stand-alone chip
                            finished, in order: "standalone box=I status=S serial=N" with
                            the number read back from the chip's flash (decimal; "none"
                            when none was written)
  --protect CODE            the chip in the socket is protected, answering CODE (16, 19, 90)
  --new-chip-after-auto     as an operator does: every blank check after the first on a
                            chip (the start of the next automatic sequence) finds a new,
                            blank chip in the socket
Chip UIDs: box I's first chip has the UID of six bytes drawn from the seed, the byte I,
a zero byte and the chip's number 0 in the last four bytes (big-endian); each chip put in
its socket after it (a new chip, or a stand-alone chip) has the next number.
Faults:
  --silent                  never answer
  --silent-after K          answer the first K host frames only
  --corrupt P               corrupt a reply's checksum with chance P
  --garbage                 send stray bytes between frames
  --split N                 send replies in pieces of N bytes
  --hangup-after K          close the line after answering K host frames
  --hangup-mid-frame K      after K host frames, close the line inside the next reply
  --junk-delimiters         send stray bytes holding a 0xC0 before or after every frame
  --late-duplicate          send every reply again 30 ms later, whatever the host sends meanwhile
  --status-for-data         answer reads with a bare success status (6), no data
  --status CODE             fail every chip operation with status CODE
  --uid-status CODE         fail the chip ID read with status CODE
  --uid-bytes N             answer the chip ID read with N bytes: fewer than 12, part of
                            the UID (0: a bare success status); more, the UID and filler
  --uid-silent              never answer the chip ID read
  --random-faults P         with chance P per host frame (not the search), one fault drawn
                            from: dropped reply, corrupt checksum, garbage, split reply,
                            failure status, hang-up, delimiter junk, late duplicate,
                            hang-up mid-frame, status for data, line error (drawn from the
                            box's seed; a line error needs the in-process port, a pty
                            cannot carry it)

Firmware file:
  --write-firmware FILE     write a valid firmware file and exit
  --firmware-version V      its version, e.g. V2.2 (the image then identifies as that version)
  --firmware-end ADDR       its end address (default 0x2FFF: 8 blocks)

  --help                    this text
)";
}

// Expects the arguments without the program name, since the first element is already read as an
// option. Callers should look at error before options: values stored ahead of a bad argument stay
// in the result. When a run-wide option is repeated, the last one wins.
ParsedCommandLine ParseServerCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    ServerOptions& o = parsed.options;
    std::vector<BoxSetting> settings;
    std::vector<BoxSetting> versions;  // applied after the identities, whatever the order
    // Holds the number from --box until the next box option takes it. It serves one option only:
    // in "--box 1 --silent --garbage", box 1 alone is silent but every box sends garbage.
    std::optional<int> nextBox;
    // Kept apart from o.count so that the check after the loop does not depend on the value
    // o.count starts with.
    bool countGiven = false;

    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // Moves i onto the value, so the loop's own increment then steps past it; call it
            // exactly once per option. Whatever comes next is taken, even if it looks like an
            // option: "--link-dir --seed" names a directory "--seed". arg still refers to the
            // option itself, so messages name the right one.
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw BadOption(arg + ": needs a value");
                return args[++i];
            };
            // Files the setting under the pending box, or under every box if none is pending, then
            // clears the pending number so that it cannot reach a later option.
            auto perBox = [&](std::function<void(ProgrammerConfig&)> apply, bool isVersion = false) {
                (isVersion ? versions : settings).push_back({nextBox, std::move(apply)});
                nextBox.reset();
            };
            // Each run-wide option calls this first. Without it, the 1 in "--box 1 --seed 5
            // --silent" would pass over --seed unnoticed and attach itself to --silent.
            auto global = [&]() {
                if (nextBox) throw BadOption("--box applies to box options only, not to " + arg);
            };

            if (arg == "--help" || arg == "-h") {
                o.help = true;
            } else if (arg == "--box") {
                if (nextBox) throw BadOption("--box given twice in a row");
                // Only the highest possible index can be checked here, because --count may come
                // later on the line; the comparison with the real count waits until after the
                // loop.
                nextBox = static_cast<int>(ParseUnsigned(arg, value(), kMaxBoxes - 1));
            } else if (arg == "--count") {
                global();
                o.count = static_cast<int>(ParseUnsigned(arg, value(), kMaxBoxes));
                // ParseUnsigned has only an upper limit, so zero needs its own test.
                if (o.count < 1) throw BadOption("--count: 1 to 8");
                countGiven = true;
            } else if (arg == "--link-dir") {
                global();
                o.linkDir = value();
            } else if (arg == "--baud") {
                global();
                o.baud = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 100'000'000));
            } else if (arg == "--seed") {
                global();
                o.seed = ParseUnsigned(arg, value(), std::numeric_limits<std::uint64_t>::max());
            } else if (arg == "--reconnect-ms") {
                global();
                o.reconnectMs = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 3'600'000));
            } else if (arg == "--adapter-latency-ms") {
                global();
                o.adapterLatencyMs = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 255));
            } else if (arg == "--chip-digest") {
                global();
                o.chipDigestBytes = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), kMainFlashCapacity));
            } else if (arg == "--write-firmware") {
                global();
                o.firmwareFile = value();
            } else if (arg == "--firmware-version") {
                global();
                o.firmwareVersion = value();
            } else if (arg == "--firmware-end") {
                global();
                o.firmwareEnd = static_cast<std::uint16_t>(ParseUnsigned(arg, value(), 0xFFFF));
                // An end equal to the start address is still accepted.
                if (*o.firmwareEnd < kFirmwareStartAddress) throw BadOption("--firmware-end: at least 0x1000");
            } else if (arg == "--identity") {
                perBox([text = value()](ProgrammerConfig& c) { c.identity = text; });
            } else if (arg == "--version") {
                // The true sends this to the versions list. The closure edits whatever identity
                // the config holds when it runs, which by then includes any --identity for that
                // box.
                perBox([v = value()](ProgrammerConfig& c) { c.identity = WithVersion(c.identity, v); }, true);
            } else if (arg == "--jq") {
                perBox([](ProgrammerConfig& c) { c.upgradeMarker = true; });
            } else if (arg == "--block-ms") {
                const auto ms = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 600'000));
                perBox([ms](ProgrammerConfig& c) { c.faults.blockMs = ms; });
            } else if (arg == "--handshake-ms") {
                const auto ms = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 600'000));
                perBox([ms](ProgrammerConfig& c) { c.faults.handshakeMs = ms; });
            } else if (arg == "--progress") {
                perBox([](ProgrammerConfig& c) { c.progressDuringCommands = true; });
            } else if (arg == "--standalone-interval") {
                const auto ms = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 3'600'000));
                if (ms == 0) throw BadOption("--standalone-interval: at least 1");
                perBox([ms](ProgrammerConfig& c) { c.standaloneIntervalMs = ms; });
            } else if (arg == "--standalone-chips") {
                const auto chips = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 1'000'000));
                perBox([chips](ProgrammerConfig& c) { c.standaloneChips = chips; });
            } else if (arg == "--standalone-log") {
                perBox([](ProgrammerConfig& c) { c.logStandaloneChips = true; });
            } else if (arg == "--fail-rate") {
                const double p = ParseProbability(arg, value());
                perBox([p](ProgrammerConfig& c) { c.standaloneFailRate = p; });
            } else if (arg == "--protect") {
                const auto code = static_cast<std::uint8_t>(ParseUnsigned(arg, value(), 255));
                perBox([code](ProgrammerConfig& c) { c.protection = code; });
            } else if (arg == "--new-chip-after-auto") {
                perBox([](ProgrammerConfig& c) { c.newChipAfterAuto = true; });
            } else if (arg == "--uid-status") {
                const auto code = static_cast<std::uint8_t>(ParseUnsigned(arg, value(), 255));
                perBox([code](ProgrammerConfig& c) { c.faults.uidStatus = code; });
            } else if (arg == "--uid-bytes") {
                // Zero is let through, unlike for --split, because the usage text gives it a
                // meaning of its own: a bare success status.
                const auto n = static_cast<std::size_t>(ParseUnsigned(arg, value(), kDataBlockSize));
                perBox([n](ProgrammerConfig& c) { c.faults.uidBytes = n; });
            } else if (arg == "--uid-silent") {
                perBox([](ProgrammerConfig& c) { c.faults.uidSilent = true; });
            } else if (arg == "--silent") {
                perBox([](ProgrammerConfig& c) { c.faults.silent = true; });
            } else if (arg == "--silent-after") {
                const auto k = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 0xFFFFFFFF));
                perBox([k](ProgrammerConfig& c) { c.faults.silentAfter = k; });
            } else if (arg == "--corrupt") {
                const double p = ParseProbability(arg, value());
                perBox([p](ProgrammerConfig& c) { c.faults.corruptChecksum = p; });
            } else if (arg == "--garbage") {
                perBox([](ProgrammerConfig& c) { c.faults.garbage = true; });
            } else if (arg == "--split") {
                const auto n = static_cast<std::size_t>(ParseUnsigned(arg, value(), 1 << 20));
                if (n == 0) throw BadOption("--split: at least 1");
                perBox([n](ProgrammerConfig& c) { c.faults.splitChunk = n; });
            } else if (arg == "--hangup-after") {
                const auto k = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 0xFFFFFFFF));
                perBox([k](ProgrammerConfig& c) { c.faults.hangupAfter = k; });
            } else if (arg == "--hangup-mid-frame") {
                const auto k = static_cast<std::uint32_t>(ParseUnsigned(arg, value(), 0xFFFFFFFF));
                perBox([k](ProgrammerConfig& c) { c.faults.hangupMidFrameAfter = k; });
            } else if (arg == "--junk-delimiters") {
                perBox([](ProgrammerConfig& c) { c.faults.delimiterJunk = true; });
            } else if (arg == "--late-duplicate") {
                perBox([](ProgrammerConfig& c) { c.faults.lateDuplicate = true; });
            } else if (arg == "--status-for-data") {
                perBox([](ProgrammerConfig& c) { c.faults.statusForData = true; });
            } else if (arg == "--random-faults") {
                const double p = ParseProbability(arg, value());
                perBox([p](ProgrammerConfig& c) { c.faults.randomFaultRate = p; });
            } else if (arg == "--status") {
                const auto code = static_cast<std::uint8_t>(ParseUnsigned(arg, value(), 255));
                perBox([code](ProgrammerConfig& c) { c.faults.chipStatus = code; });
            } else {
                throw BadOption("unknown option " + arg);
            }
        }
        // Catches a --box at the very end of the line, which would otherwise be dropped without a
        // word. It comes before the help test, so "--box 1 --help" is an error, as is an unknown
        // option anywhere beside --help.
        if (nextBox) throw BadOption("--box needs a box option after it");
        if (o.help) return parsed;
        // Writing a firmware file serves no boxes, so this mode returns before --count and
        // --link-dir are demanded and before box numbers are compared with the count.
        if (!o.firmwareFile.empty()) {
            if (o.firmwareVersion.empty()) throw BadOption("--write-firmware needs --firmware-version");
            return parsed;
        }
        if (!countGiven) throw BadOption("--count is required");
        if (o.linkDir.empty()) throw BadOption("--link-dir is required");
        // Both lists are checked, since a --version can carry a box number too. "--box 3 --silent
        // --count 2" fails here with "--box 3: only 2 boxes", where otherwise the setting would
        // match no box and be lost.
        for (const auto* list : {&settings, &versions})
            for (const BoxSetting& s : *list)
                if (s.box && *s.box >= o.count)
                    throw BadOption("--box " + std::to_string(*s.box) + ": only " + std::to_string(o.count) + " boxes");
    } catch (const BadOption& e) {
        parsed.error = e.what();
        return parsed;
    }

    for (int box = 0; box < o.count; ++box) {
        ProgrammerConfig config;
        // Unsigned addition, so a seed at the 64-bit maximum wraps to 0 for box 1. Runs with
        // neighbouring seeds overlap: box 1 under seed 5 gets the same value, 6, as box 0 under
        // seed 6.
        config.seed = o.seed + static_cast<std::uint64_t>(box);
        // Takes the run's seed and the box number separately, not the sum stored in config.seed.
        config.uid = FirstChipUid(o.seed, box);  // each box's chips their own UIDs
        // Settings are replayed in command-line order and the last one wins, with no preference
        // for a box's own: after "--box 1 --status 5 --status 7", box 1 has 7. To give one box an
        // exception, put its option after the general one. Versions follow as a second pass, as an
        // identity applied later would overwrite the token they put in.
        for (const auto* list : {&settings, &versions})
            for (const BoxSetting& s : *list)
                if (!s.box || *s.box == box) s.apply(config);
        o.boxes.push_back(std::move(config));
    }
    return parsed;
}

}  // namespace tavrel::sim
