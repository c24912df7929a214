#pragma once
// The next serial number of a line, kept in a file across runs: read when a run starts (or
// made from the project's start value), written durably before each number goes into a
// chip, and locked while a run or a desktop uses it, so two of them on one station never
// hand out a number twice.
//
// The file is written in place, never replaced, so its lock (flock on the file itself) is
// the file's whatever name reaches it: a hard link or a symbolic link meets the same lock.
// It holds two fixed-size lines, written in turn; each names the part and start value it
// was made for, a sequence number and a checksum, so a write cut short leaves the other
// line, which was true before it, to be read. A file holding a bare number (as older
// versions wrote, or an operator sets it) is read as that next number.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavrel {

class Station;

// What one line of the file says.
struct SerialStateLine {
    std::uint32_t sequence = 0;
    std::uint64_t next = 0;  // past 0xFFFFFFFF when the numbers are used up
    std::uint32_t start = 0;
    std::string part;  // empty for a bare number
};

class SerialState {
public:
    SerialState() = default;
    SerialState(const SerialState&) = delete;
    SerialState& operator=(const SerialState&) = delete;
    ~SerialState();

    // Lock() and then Apply(), refused first when the project gives no serial numbers.
    bool Open(Station& station, const std::string& path);
    // Opens the file (made when absent, as the umask allows) and takes its lock for as long
    // as this object holds it; false (error() says why) when another run holds it, or a
    // write of it failed earlier and no operator has resolved that yet.
    bool Lock(const std::string& path);
    // Puts the file's number into the host's serial-number tracking, writing the project's
    // start value into a new file. Refused when the file was made for another part or start
    // value (both named), or its numbers are used up.
    bool Apply(Station& station);
    // Whether the open file is the line of `part`: a project of another part taken up
    // since it was applied is another line (error() names both parts).
    bool ServesPart(const std::string& part);
    // Makes `next` the host's next number, and tells whoever shows it.
    void Show(Station& station, std::uint32_t next) const;
    // The window's part of Show: its serial-number edit, and the host moving the number on
    // for each chip. Nothing without a window.
    std::function<void(std::uint32_t next)> onShown;
    void Release();
    bool open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Keeps `next` as the line's next number, synced to the disk. A write that fails leaves
    // the file marked unresolved (beside it, FILE.unresolved): later runs refuse it until
    // an operator has checked it.
    bool Store(std::uint64_t next);
    const std::string& error() const { return error_; }

    // The line's next number as the file says it, for tools and tests; nothing when the
    // file holds none.
    static std::optional<SerialStateLine> Read(const std::string& path);
    // Beside the file a symbolic link names, so every name of it meets the same marker.
    static std::string UnresolvedMarker(const std::string& path);

private:
    bool Refuse(const std::string& why);
    bool Write(std::uint64_t next);
    void MarkUnresolved(const std::string& why);

    std::string path_;
    int fd_ = -1;
    bool created_ = false;  // made by this Lock: a refusal removes it again
    std::string error_;
    std::string part_;
    std::uint32_t start_ = 0;
    std::uint32_t sequence_ = 0;
    int newestLine_ = 1;  // the line written last; the next write takes the other
};

}  // namespace tavrel
