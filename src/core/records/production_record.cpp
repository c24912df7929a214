#include "records/production_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "images/file_io.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr const char* kHeader =
    "time,channel,port,operation,result,status,message,part,file,file_checksum,chip_crc_acc,serial_number,"
    "elapsed_s,outcome,chip_uid\r\n";

std::string CsvRow(const ChipResult& r) {
    std::string row;
    auto field = [&row](const std::string& text) {
        if (!row.empty()) row += ',';
        row += CsvField(text);
    };
    field(r.time);
    field(std::to_string(r.channel));
    field(r.port);
    field(r.operation);
    field(r.ok ? "OK" : "NG");
    field(r.status ? std::to_string(*r.status) : std::string());
    field(r.message);
    field(r.part);
    field(r.file);
    field(Printf("0x%08X", r.fileChecksum));
    field(Printf("0x%04X/0x%04X", r.chipCrc, r.chipAcc));
    field(r.serialNumber ? SerialNumberText(*r.serialNumber) : std::string());
    field(Seconds(r.elapsedSeconds));
    field(r.outcome);
    field(r.chipUid);
    return row + "\r\n";
}

// Another writer holds the file's lock for one row at a time; waiting far longer than
// that means it hangs, and the row is not written.
constexpr auto kLockWait = std::chrono::seconds(10);

// Held while the file's end is looked at and changed: no other writer's row falls in
// between, so a cut-back takes away this writer's own bytes only.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd) {
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        while (!(locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0)) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!locked_) error_ = errno == EWOULDBLOCK ? "another writer holds the file locked" : std::strerror(errno);
    }
    ~AppendLock() {
        if (locked_) ::flock(fd_, LOCK_UN);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool locked() const { return locked_; }
    const std::string& error() const { return error_; }

private:
    int fd_;
    bool locked_ = false;
    std::string error_;
};

// Where the file's last whole line ends (its size when it ends with one), read from the
// end backwards: a record grows for years, and only its tail matters here. The size when
// the file cannot be read, so nothing is cut.
off_t EndOfLastLine(const std::string& path, off_t size) {
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return size;
    off_t whole = 0;  // a file without any line end is cut whole
    char chunk[4096];
    for (off_t end = size; end > 0;) {
        const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof chunk));
        const auto length = static_cast<std::size_t>(end - start);
        if (::pread(reader, chunk, length, start) != static_cast<ssize_t>(length)) {
            whole = size;
            break;
        }
        if (const void* newline = ::memrchr(chunk, '\n', length)) {
            whole = start + (static_cast<const char*>(newline) - chunk) + 1;
            break;
        }
        end = start;
    }
    ::close(reader);
    return whole;
}

}  // namespace

std::string LocalIsoTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    const long magnitude = offset < 0 ? -offset : offset;
    return std::string(text) + Printf("%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when none starts there (overlong
// forms, surrogates and code points past U+10FFFF are not valid).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

std::string SerialNumberText(std::uint32_t serial) { return Printf("0x%08X", serial); }

std::string Seconds(double seconds) {
    const long long millis = std::llround(seconds * 1000.0);
    return std::to_string(millis / 1000) + "." + Printf("%03lld", millis % 1000);
}

std::string CsvField(const std::string& raw) {
    const std::string text = ValidUtf8(raw);
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

CsvRecord::~CsvRecord() { Close(); }

void CsvRecord::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool CsvRecord::Open(const std::string& path, std::string& error) {
    Close();
    path_ = path;
    cutBytes_ = 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    const AppendLock lock(fd_);
    if (!lock.locked()) {
        error = lock.error();
        Close();
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = std::strerror(errno);
        Close();
        return false;
    }
    if (info.st_size > 0) {
        // A row is written whole or cut back, but a run killed with the disk full or an
        // older writer may have left part of one: rows go after the last whole line.
        const off_t whole = EndOfLastLine(path, info.st_size);
        if (whole < info.st_size && ::ftruncate(fd_, whole) == 0) {
            cutBytes_ = static_cast<std::size_t>(info.st_size - whole);
            info.st_size = whole;
        }
    }
    if (info.st_size == 0 && !(WriteAll(fd_, kHeader) && ::fsync(fd_) == 0)) {
        error = std::strerror(errno);
        const int cut = ::ftruncate(fd_, 0);
        static_cast<void>(cut);
        Close();
        return false;
    }
    return true;
}

bool CsvRecord::Append(const ChipResult& result) {
    if (fd_ < 0) return false;
    const AppendLock lock(fd_);
    if (!lock.locked()) {
        error_ = lock.error();
        return false;
    }
    struct stat before {};
    if (::fstat(fd_, &before) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (WriteAll(fd_, CsvRow(result)) && ::fsync(fd_) == 0) return true;
    error_ = std::strerror(errno);
    // Nothing of a row that did not go down whole stays behind.
    const int cut = ::ftruncate(fd_, before.st_size);
    static_cast<void>(cut);
    return false;
}

}  // namespace tavrel
