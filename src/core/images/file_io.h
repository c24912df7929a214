#pragma once
// Whole-file reading and replacing, so that a failed save never leaves a truncated file
// in place of a good one.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Reads the whole file; false with a reason ("No such file or directory") on failure.
bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error);

// A file's bytes, read whole into memory when opened. The file is not mapped: another
// program that cuts it short while it is mapped would kill this one (SIGBUS) at the next
// byte read. A file whose size changes while it is read is refused with a reason.
class FileContents {
public:
    FileContents() = default;
    ~FileContents();
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;

    bool Open(const std::string& path, std::string& error);
    std::string_view bytes() const { return pages_ ? std::string_view(pages_, size_) : std::string_view(copy_); }

private:
    void Release();
    // A regular file is read into fresh pages populated in one call: a large file costs
    // one copy, not a fault per page. Other files (pipes, devices) are read into copy_.
    char* pages_ = nullptr;
    std::size_t size_ = 0, mapped_ = 0;
    std::string copy_;
};

// True when both paths name one file (same device and inode: links of either kind);
// false when either cannot be reached.
bool SameFile(const std::string& first, const std::string& second);

// Writes the bytes to a temporary file beside path and renames it over path once all
// of it is on disk. On failure the old file is untouched and error says why. A path that
// is a symbolic link (or a chain of them) writes the file the link names, even one that
// does not exist yet.
// The path a chain of symbolic links ends at; path itself when it is no link.
std::string FollowSymlinks(const std::string& path);
bool ReplaceFile(const std::string& path, std::string_view contents, std::string& error);

// Writes all the bytes to an open file descriptor, going on after interruptions.
bool WriteAll(int fd, std::string_view bytes);

// The name part of a path, and its extension with the dot in upper case ("" if none).
std::string FileNamePart(const std::string& path);
std::string UpperExtension(const std::string& path);

}  // namespace tavrel
