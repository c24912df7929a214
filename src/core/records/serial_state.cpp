/*
 * Keeps a line's next serial number in a file that one run at a time holds under flock. Lock
 * refuses a file marked unresolved, then opens or creates it and takes the lock; Apply reads both
 * fixed-size lines, picks the newest valid one, checks it against the project and hands the number
 * to the station. Store then writes each later number into the line not written last, so the
 * previous state stays readable until the new one is synced. Refusals go through Refuse, which
 * keeps the reason in error_ and releases the file.
 */
#include "records/serial_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chips/serial_numbers.h"
#include "images/file_io.h"
#include "records/production_record.h"
#include "engine/station.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr std::size_t kLineBytes = 128;

// Unsigned char keeps bytes above 0x7F from being sign-extended, and the multiplication is meant
// to wrap at 32 bits.
std::uint32_t TextSum(std::string_view text) {
    std::uint32_t sum = 2166136261u;  // FNV-1a
    for (unsigned char c : text) sum = (sum ^ c) * 16777619u;
    return sum;
}

// The sum covers the text before " sum="; the padding and newline after it are outside it. 127
// characters and the newline make the 128 bytes.
std::string LineText(const SerialStateLine& line) {
    std::string text = Printf("next=0x%08llX start=0x%08X seq=%u part=\"%s\"", static_cast<unsigned long long>(line.next),
                              line.start, line.sequence, line.part.c_str());
    text += Printf(" sum=%08X", TextSum(text));
    text.resize(kLineBytes - 1, ' ');
    return text + '\n';
}

// The sum is compared before any field is read, so a half-written line is dropped whole instead of
// yielding a wrong number.
std::optional<SerialStateLine> ParseLine(std::string_view raw) {
    const std::size_t sumAt = raw.find(" sum=");
    if (sumAt == std::string_view::npos) return std::nullopt;
    const std::string body(raw.substr(0, sumAt));
    unsigned sum = 0;
    if (std::sscanf(std::string(raw.substr(sumAt)).c_str(), " sum=%8X", &sum) != 1 || sum != TextSum(body))
        return std::nullopt;
    unsigned long long next = 0;
    unsigned start = 0, sequence = 0;
    char part[64] = {};
    // %63 leaves the last byte of part[64] for the terminator; a line lacking one of the four
    // fields is refused even when its sum matches.
    if (std::sscanf(body.c_str(), "next=0x%llX start=0x%X seq=%u part=\"%63[^\"]\"", &next, &start, &sequence, part) != 4)
        return std::nullopt;
    return SerialStateLine{sequence, next, start, part};
}

// A file as an operator writes it: one number.
std::optional<SerialStateLine> ParseBareNumber(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    try {
        const std::int64_t number = StrToInt64(text);
        if (number < 0) return std::nullopt;
        // The empty part is what tells Apply that this came from a bare number, with no part or
        // start value to compare.
        return SerialStateLine{0, static_cast<std::uint64_t>(number), 0, {}};
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

// `empty` tells a new file, which Apply fills, from one with unreadable content, which it refuses.
struct FileLines {
    std::optional<SerialStateLine> newest;
    int newestLine = 1;
    bool empty = false;
};

FileLines ParseFile(const std::string& text) {
    FileLines lines;
    lines.empty = text.empty();
    for (int i = 0; i < 2; ++i) {
        // A file too short for a full line ends the search; a bare number gets past this loop that
        // way.
        if (text.size() < (i + 1) * kLineBytes) break;
        const auto line = ParseLine(std::string_view(text).substr(i * kLineBytes, kLineBytes));
        if (line && (!lines.newest || line->sequence > lines.newest->sequence)) {
            lines.newest = line;
            lines.newestLine = i;
        }
    }
    if (!lines.newest && !lines.empty) {
        // A bare number stands where line 0 goes: the first write takes line 1.
        lines.newest = ParseBareNumber(text);
        lines.newestLine = 0;
    }
    return lines;
}

// pread takes its own offset, so the result doesn't depend on the descriptor's position. On false,
// errno still holds the read error for the caller's message.
bool ReadAll(int fd, std::string& text) {
    text.clear();
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
        if (text.size() > 64 * 1024) return true;  // no state file is this long; what follows is no number
    }
}

}  // namespace

SerialState::~SerialState() { Release(); }

void SerialState::Release() {
    // The unlink comes before the close, while the lock is still held: the other way round,
    // another run could lock the file and then lose its name. Setting fd_ to -1 afterwards makes a
    // second call do nothing.
    if (fd_ >= 0) {
        // A file made here that never took a number is not left behind.
        if (created_) ::unlink(path_.c_str());
        ::close(fd_);  // closing lets go of the lock
    }
    fd_ = -1;
    created_ = false;
}

// Callers build the text first, so strerror sees the errno of the failed call before Release
// closes anything.
bool SerialState::Refuse(const std::string& why) {
    error_ = why;
    Release();
    return false;
}

bool SerialState::Open(Station& station, const std::string& path) {
    path_ = path;
    // Checked before Lock, so a project without serial numbers creates no state file.
    if (station.settings.snEnabled == 0) return Refuse("the project gives no serial numbers (CheckBoxSN is off)");
    return Lock(path) && Apply(station);
}

bool SerialState::Lock(const std::string& path) {
    Release();
    path_ = path;
    created_ = false;
    const std::string marker = UnresolvedMarker(path);
    // The marker's existence alone refuses the file; its text, when readable, is just added to the
    // message.
    if (::access(marker.c_str(), F_OK) == 0) {
        std::string said, text, error;
        if (ReadWholeFile(marker, text, error) && !text.empty()) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            said = " (" + text + ")";
        }
        return Refuse("an earlier write of it failed" + said +
                      ", so the line's next number is not certain. Find the last number given in the production "
                      "record, write a number past it into the file (one line, such as 0x00000200), then delete \"" +
                      marker + "\"");
    }
    // Opened for writing: a file that cannot be written is refused now, not after chips took
    // numbers it cannot keep. 0666 less the umask: a group may share the line's file.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        // O_EXCL makes created_ true only if this call made the file. If another run creates it in
        // between, the open fails and nothing here will unlink that run's file.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created_ = fd_ >= 0;
    }
    if (fd_ < 0) return Refuse(std::string("cannot open it: ") + std::strerror(errno));
    // LOCK_NB refuses at once instead of waiting for the other run to end.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        created_ = false;  // whoever holds it made it
        return Refuse(held ? "in use by another run" : std::strerror(errno));
    }
    error_.clear();
    return true;
}

bool SerialState::Apply(Station& station) {
    std::string text;
    if (!ReadAll(fd_, text)) return Refuse(std::string("cannot read it: ") + std::strerror(errno));
    const FileLines lines = ParseFile(text);
    const std::string& part = station.chip.PartName;
    const std::uint32_t start = station.settings.snValue;
    if (lines.empty) {
        part_ = part;
        start_ = start;
        sequence_ = 0;
        newestLine_ = 1;
        // Write rather than Store: no number has been given yet, so a failure needs no unresolved
        // marker, and Refuse removes the file if this run created it.
        if (!Write(start)) return Refuse(error_);
        // The file now holds a number, so Release must no longer delete it.
        created_ = false;
        Show(station, start);
        return true;
    }
    if (!lines.newest) return Refuse("it does not hold a serial number");
    const SerialStateLine& line = *lines.newest;
    // A project saved during the run may start from a number the file has passed since;
    // one that starts outside what the file has given is another project's.
    const bool sameLine = line.part == part && start >= line.start && start <= line.next;
    // With start 0x100 and next 0x180 in the file, a project starting at 0x150 is accepted, while
    // 0x90 or 0x200 is refused. A bare number skips this check.
    if (!line.part.empty() && !sameLine)
        return Refuse(Printf("it was made for part %s with start value 0x%08X; this project is part %s with start "
                             "value 0x%08X. Use another file for this project",
                             line.part.c_str(), line.start, part.c_str(), start));
    // After 0xFFFFFFFF the stored next is 0x100000000, which 64 bits can hold. Past this check the
    // number fits the 32-bit cast below.
    if (line.next > kLastSerialNumber) return Refuse("its serial numbers are used up: 0xFFFFFFFF was the last one");
    part_ = part;
    // The file's own start value is kept, even when the project now starts later, so the accepted
    // range doesn't shrink.
    start_ = line.part.empty() ? start : line.start;
    sequence_ = line.sequence;
    newestLine_ = lines.newestLine;
    // A bare number is written back at once in this form.
    if (line.part.empty() && !Store(line.next)) return Refuse(error_);
    Show(station, static_cast<std::uint32_t>(line.next));
    return true;
}

// A mismatch sets error_ but keeps the file open and locked. Just the part is compared, not the
// start value.
bool SerialState::ServesPart(const std::string& part) {
    if (part == part_) return true;
    error_ = Printf("it was made for part %s with start value 0x%08X; this project is part %s. Use another file for "
                    "this project",
                    part_.c_str(), start_, part.c_str());
    return false;
}

// Changes the host's number, not the file; Apply calls it after its own writes have succeeded.
void SerialState::Show(Station& station, std::uint32_t next) const {
    station.settings.snValue = next;
    if (onShown) onShown(next);
}

bool SerialState::Write(std::uint64_t next) {
    if (fd_ < 0) {
        error_ = "not open";
        return false;
    }
    const SerialStateLine line{sequence_ + 1, next, start_, part_};
    const std::string text = LineText(line);
    const int target = 1 - newestLine_;
    const off_t at = static_cast<off_t>(target) * kLineBytes;
    // pwrite may take fewer bytes than asked, so the loop goes on from what is done.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::pwrite(fd_, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so it is reported as a full disk.
        if (wrote <= 0) {
            error_ = std::string("cannot write it: ") + std::strerror(wrote < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fdatasync(fd_) != 0) {
        error_ = std::string("cannot write it to the disk: ") + std::strerror(errno);
        return false;
    }
    // Moved on only after the sync: after a failure, another try aims at the same line and leaves
    // the last good one alone.
    sequence_ = line.sequence;
    newestLine_ = target;
    return true;
}

// On false the new number may or may not have reached the disk, hence the marker; the lock stays
// held.
bool SerialState::Store(std::uint64_t next) {
    if (Write(next)) return true;
    MarkUnresolved(error_);
    return false;
}

void SerialState::MarkUnresolved(const std::string& why) {
    // An empty file needs no free block, so it is made even on a full disk.
    const std::string marker = UnresolvedMarker(path_);
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string text = LocalIsoTime() + ": " + why + "\n";
    // The result may be ignored because Lock refuses on the marker's existence, even if it is
    // empty.
    [[maybe_unused]] const ssize_t wrote = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string SerialState::UnresolvedMarker(const std::string& path) { return FollowSymlinks(path) + ".unresolved"; }

// Takes no lock, so it works while a run holds the file; a line caught half written fails its sum
// and the other one is used.
std::optional<SerialStateLine> SerialState::Read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    const bool read = ReadAll(fd, text);
    ::close(fd);
    if (!read) return std::nullopt;
    return ParseFile(text).newest;
}

}  // namespace tavrel
