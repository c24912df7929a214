// Writes the seed corpora of the fuzz targets from our own writers: valid files and a few
// near-valid ones, each with the choice bytes its target reads first. Run it from the
// source folder: build-fuzz/fuzz/fuzz_seed_writer fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/chip_selection.h"
#include "fakes.h"
#include "firmware_file_writer.h"
#include "images/object_records.h"
#include "images/project_file.h"
#include "shell/project_commands.h"
#include "shell/app.h"
#include "wire.h"

namespace {

using namespace tavrel;
using testing::Bytes;
using testing::Concat;
namespace fs = std::filesystem;

// Set by main before the first seed function runs; Write builds each path from it.
fs::path gRoot;

// Stores one seed in a folder named after its fuzz target. A file of the same name is overwritten,
// so another run refreshes the corpus, but a seed renamed here leaves its old file behind.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = gRoot / target;
    fs::create_directories(folder);
    // Some seeds use CR LF and some LF alone, so the file must be binary: text mode would change
    // them on a platform that translates line ends. The stream is a temporary and closes at the
    // end of the statement.
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Low byte first: 0x1234 goes out as 34 12.
void PutU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// mode, part, answers, image size, base; then the text.
Bytes RecordSeed(std::uint8_t mode, std::uint8_t part, std::uint16_t answers, std::uint16_t imageSize,
                 std::uint32_t base, const std::string& text) {
    // RunRecordReader makes no use of these two bytes but still consumes them, so without them the
    // answers would be read from the wrong place.
    Bytes out = {mode, part};
    PutU16(out, answers);
    PutU16(out, imageSize);
    // The base goes out as two halves, low half first, which gives four little-endian bytes:
    // 0x08000000 becomes 00 00 00 08.
    PutU16(out, static_cast<std::uint16_t>(base));
    PutU16(out, static_cast<std::uint16_t>(base >> 16));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Since 7 is odd, i * 7 + 3 modulo 256 takes each byte value once in 256 steps (3, 10, 17, ...).
// Within such a block a byte stored at a wrong offset therefore differs from the one expected
// there.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// The answers word decides how far the reader gets. RunRecordReader takes one bit per bad line,
// lowest first: 0xFFFF goes on past each of them, 0x5555 accepts the first and aborts at the
// second, 0 aborts at the first.
void RecordSeeds() {
    const auto small = Pattern(64);
    const auto wide = Pattern(256);
    const std::string hex = IntelHexText(small, 0, 0, 63);
    Write("intel_hex", "valid_small", RecordSeed(1, 0, 0xFFFF, 64, 0, hex));
    Write("intel_hex", "valid_linear_nvm", RecordSeed(3, 5, 0xFFFF, 256, 0x08000000,
                                                      IntelHexText(wide, 0x08000000, 0x08000000, 0x080000FF)));
    Write("intel_hex", "segment_lf_lowercase", RecordSeed(1, 9, 0xFFFF, 4096, 0x1000,
                                                          ":020000021000EC\n:0400100001020304d2\n:00000001FF\n"));
    // The lines are broken in different ways: the first announces 16 data bytes (10) and carries
    // 15, the second has no colon, the third has the unknown type 06 under a right checksum, the
    // last is cut short.
    Write("intel_hex", "bad_lines_alternate",
          RecordSeed(1, 2, 0x5555, 64, 0,
                     ":10000000000102030405060708090A0B0C0D0E0F77\r\n0400000001020304F2\r\n"
                     ":0400000601020304EC\r\n:02000104FFFFFC\r\n:040010000102\r\n" + hex));
    Write("intel_hex", "bad_line_abort", RecordSeed(1, 1, 0, 64, 0, ":0400000001020304F3\r\n" + hex));

    const std::string s19 = SRecordText(small, 0, 0, 63);
    Write("srecord", "valid_s1", RecordSeed(1, 0, 0xFFFF, 64, 0, "S00600004844521B\r\n" + s19));
    Write("srecord", "valid_s3_nvm", RecordSeed(3, 5, 0xFFFF, 256, 0x08000000,
                                                SRecordText(wide, 0x08000000, 0x08000000, 0x080000FF)));
    // The count 08 covers three address bytes, four data bytes and the checksum. Address 0x010000
    // equals the image base, so the data belongs at the image's first byte.
    Write("srecord", "valid_s2_lf", RecordSeed(1, 9, 0xFFFF, 4096, 0x10000, "S2080100000102030AE6\nS804000000FB\n"));
    // These lines hold a wrong checksum, a first letter other than S, the reserved type S4 under a
    // right checksum, a count of 02 that leaves no room for two address bytes and a checksum, and
    // a record cut short.
    Write("srecord", "bad_lines_alternate",
          RecordSeed(1, 2, 0x5555, 64, 0,
                     "S1070000010203040F\r\nX1070000010203040E\r\nS4030000FC\r\nS1020000FD\r\nS107001001\r\n" + s19));
    Write("srecord", "bad_line_abort", RecordSeed(1, 1, 0, 64, 0, "S1070000010203040F\r\n" + s19));
    // A record of address and checksum only, at 0: it places nothing and claims no range.
    Write("srecord", "dataless_record_at_zero", RecordSeed(1, 1, 0xFFFF, 64, 0, "S1030000FC\r\n" + s19));
}

// A project of a chosen part; flashKB other than the part's own makes a small file.
std::string ProjectOf(ChipFamily family, int index, int flashKB) {
    testing::FakePlatform fakes;
    auto app = std::make_unique<App>(fakes.platform);
    app->chip.Family = family;
    ChoosePart(*app, family, index);
    // -1 keeps the part's own size, while 0 is a real value and makes a project without main
    // flash. This has to follow ChoosePart and come before the lines that compute from FlashKB.
    if (flashKB >= 0) app->chip.FlashKB = static_cast<std::uint16_t>(flashKB);
    // The end is inclusive: 1 KiB ends at FlashStart + 1023.
    app->chip.FlashEnd = app->chip.FlashStart + app->chip.FlashKB * 1024u - 1u;
    // The same bytes go to the front of both images, so MainFlashImage must hold at least
    // kNvmImageSize bytes too.
    const auto pattern = Pattern(kNvmImageSize);
    std::copy(pattern.begin(), pattern.end(), app->images.MainFlashImage.begin());
    std::copy(pattern.begin(), pattern.end(), app->images.NvmImage.begin());
    app->loadedFile = {"image.hex", 0, app->chip.FlashKB * 1024u - 1u, 0x1234};
    app->state.fileLoaded = true;
    return ComposeProjectFile(*app, 8, 0x21);
}

Bytes ProjectSeed(std::uint8_t mode, const std::string& file) {
    Bytes out = {mode};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

void ProjectSeeds() {
    const std::string lks = ProjectOf(ChipFamily::LKS, 0, 1);  // 1 KiB flash, 1 KiB NVM
    Write("project_file", "valid_lks_small", ProjectSeed(0, lks));
    Write("project_file", "valid_cpt_32k_quiet", ProjectSeed(2, ProjectOf(ChipFamily::CPT, 0, -1)));
    Write("project_file", "valid_sc_no_flash", ProjectSeed(0, ProjectOf(ChipFamily::SC, 0, 0)));
    std::string damaged = lks;
    // XOR with 0x40 flips one bit, so the byte changes whatever it was. The file must be longer
    // than 2000 bytes. The damage is done to a copy because lks is needed whole further down.
    damaged[2000] ^= 0x40;
    Write("project_file", "damaged_mask_checksum_mended", ProjectSeed(1, damaged));
    Write("project_file", "damaged_mask", ProjectSeed(0, damaged));
    Write("project_file", "truncated", ProjectSeed(1, lks.substr(0, lks.size() / 2)));
    // Five letters and 0x01 replace the file's first six bytes, so the 400 bytes after them keep
    // their offsets.
    Write("project_file", "not_a_project", ProjectSeed(0, "Dunmo\x01" + lks.substr(6, 400)));
}

void FirmwareSeeds() {
    // One generator, started from its default state, serves the files in turn; changing the order
    // of the calls below may change their bytes.
    testing::FakeRandom random;
    const auto image = sim::MakeFirmwareImage("Tavrel200KCP V3.0, 2026", 2);
    const auto end = sim::FirmwareEndAddressFor(image.size());
    auto file = [&](sim::FirmwareFileDefect defect) {
        return sim::ComposeFirmwareFile("V3.0", end, image, random, defect);
    };
    auto seed = [](std::uint8_t mode, Bytes file) {
        file.insert(file.begin(), mode);
        return file;
    };
    Write("firmware_file", "valid_upgraded", seed(2, file(sim::FirmwareFileDefect::None)));
    Write("firmware_file", "valid_parse_only", seed(0, file(sim::FirmwareFileDefect::None)));
    Write("firmware_file", "wrong_checksum_mended", seed(3, file(sim::FirmwareFileDefect::WrongChecksum)));
    Write("firmware_file", "wrong_checksum", seed(0, file(sim::FirmwareFileDefect::WrongChecksum)));
    Write("firmware_file", "wrong_magic", seed(1, file(sim::FirmwareFileDefect::WrongMagic)));
}

void LogConfigSeeds() {
    Write("log_config", "system", Of("[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n"));
    Write("log_config", "disabled", Of("[ConfigLog]\r\nDnLog\r\nSystem\r\n[EndCfg]\r\n"));
    Write("log_config", "customer_append",
          Of("[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=/var/log/a.log\r\n[EndCfg]\r\n"));
    // The four high bytes are not valid UTF-8. The escape \xBE ends at the dot; a hex digit right
    // after it would be read as part of the escape.
    Write("log_config", "customer_gbk_lf",
          Of("[ConfigLog]\nDnLog\nCustomer\nCusDef1\nSpcFile=/data/\xC8\xD5\xD6\xBE.log\n[EndCfg]\n"));
    Write("log_config", "order_and_stray",
          Of("[ConfigLog]\r\nCusDef1\r\nCustomer\r\nSpcFile=x\r\nSystem\r\nCusDef9\r\n[EndCfg]\r\nEnLog\r\n"));
    Write("log_config", "foreign", Of("[Other]\r\nEnLog\r\n"));
}

// state choice, flags, part, answers, cutting, ticks, parameter; then the stream.
Bytes StreamSeed(std::uint8_t stateChoice, std::uint8_t flags, std::uint8_t part, std::uint16_t answers,
                 std::uint8_t cutting, std::uint8_t ticks, std::uint16_t parameter, const Bytes& stream) {
    // Nine bytes come before the stream: three choice bytes, two of answers, one each for cutting
    // and ticks, two of parameter. A change here shifts everything after it.
    Bytes out = {stateChoice, flags, part};
    PutU16(out, answers);
    out.push_back(cutting);
    out.push_back(ticks);
    PutU16(out, parameter);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

void ReceiveSeeds() {
    using testing::IdentityReply;
    using testing::Progress;
    using testing::ReplyFrameBytes;
    using testing::StatusReply;
    using testing::Wire;
    // Choices in the target's state table.
    enum : std::uint8_t { kSearch = 0, kIdle = 1, kConfig = 2, kBlank = 5, kProgram = 7, kVerify = 9,
                          kNvmVerify = 10, kReadOption = 13, kReadChipId = 14, kReadMemory = 15, kUpgrade = 16 };
    const Bytes ok = Wire(StatusReply(0));
    Write("receive_path", "search_identity",
          StreamSeed(kSearch, 0, 0, 0xFFFF, 0x3B, 0, 0, Concat({{0x11, 0xC0}, Wire(IdentityReply("Tavrel200KCP V1.05, 2026"))})));
    Write("receive_path", "search_upgrade_marked",
          StreamSeed(kSearch, 2, 0, 0xFFFF, 7, 0, 0x17FF, Wire(IdentityReply("Tavrel200X V0.9", true))));
    Write("receive_path", "search_progress", StreamSeed(kSearch, 1, 0, 0, 1, 0, 0, Wire(Progress(0x40, 0, 3, 8))));
    Write("receive_path", "idle_completed_chip", StreamSeed(kIdle, 3, 1, 0, 4, 0, 0, Wire(Progress(0xF0, 0, 0, 0))));
    Write("receive_path", "config_then_blocks", StreamSeed(kConfig, 0x10, 0, 0xFFFF, 5, 0, 0, Concat({ok, ok, ok, ok, ok})));
    Write("receive_path", "blank_not_empty_chained",
          StreamSeed(kBlank, 0x08, 2, 0xFFFF, 6, 0, 0, Concat({Wire(StatusReply(21)), ok, ok, ok})));
    Write("receive_path", "program_fails", StreamSeed(kProgram, 4, 3, 0, 7, 0, 0, Concat({ok, Wire(StatusReply(35))})));
    Bytes block(4096, 0x00);  // FG parts fill with 0x00, others 0xFF: a mismatch either way somewhere
    for (std::size_t i = 0; i < block.size(); i += 2) block[i] = 0xFF;
    // Read the way ScriptAnswers reads a pattern, 0x0005 means Ok, Abort, Ok and then Abort. Two
    // more frames follow the block, so that input is still waiting when the mismatch comes up.
    Write("receive_path", "verify_mismatch_asks_while_frames_arrive",
          StreamSeed(kVerify, 0x40, 2, 0x0005, 6, 0, 0,
                     Concat({Wire(ReplyFrameBytes(block)), Wire(Progress(0x70, 0, 0, 0)), Wire(StatusReply(0))})));
    Write("receive_path", "verify_other_channel_during_question",
          StreamSeed(kVerify, 0xC3, 8, 0x0001, 5, 1, 0, Concat({Wire(ReplyFrameBytes(block)), ok, ok})));
    // The round brackets in Bytes(1024, 0x5A) make 1024 copies of one byte; braces would make a
    // list of two values.
    Write("receive_path", "nvm_verify", StreamSeed(kNvmVerify, 0x10, 0, 0xFFFF, 7, 0, 0, Wire(ReplyFrameBytes(Bytes(1024, 0x5A)))));
    // Parts 1 and 3 are a CPT and an SC part: 32 option bytes, 512 NVM bytes; a reply
    // shorter than that is a broken packet.
    Write("receive_path", "read_option_sc_short", StreamSeed(kReadOption, 0, 3, 0, 7, 0, 0, Wire(ReplyFrameBytes(Bytes(64, 0xA5)))));
    Write("receive_path", "read_option_sc", StreamSeed(kReadOption, 0, 3, 0, 7, 0, 0, Wire(ReplyFrameBytes(Bytes(512, 0x3C)))));
    Write("receive_path", "read_option_cpt", StreamSeed(kReadOption, 0, 1, 0, 7, 0, 0, Wire(ReplyFrameBytes(Bytes(32, 0x81)))));
    Write("receive_path", "read_chip_id", StreamSeed(kReadChipId, 5, 0, 0, 2, 0, 0, Wire(ReplyFrameBytes(Bytes(12, 0xC0)))));
    Write("receive_path", "read_memory_short", StreamSeed(kReadMemory, 6, 0, 0, 7, 0, 64, Wire(ReplyFrameBytes(Bytes(32, 0xDB)))));
    Write("receive_path", "upgrade_blocks_then_timeout",
          StreamSeed(kUpgrade, 7, 0, 0, 3, 200, 0x17FF, Concat({ok, ok})));
}

}  // namespace

// The seed functions do not depend on each other, but each writes below gRoot, so that is set
// first.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    RecordSeeds();
    ProjectSeeds();
    FirmwareSeeds();
    LogConfigSeeds();
    ReceiveSeeds();
    return 0;
}
