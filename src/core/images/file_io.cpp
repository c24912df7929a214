#include "images/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace tavrel {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = ErrnoText();
        return false;
    }
    contents.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    if (failed) error = ErrnoText();
    std::fclose(file);
    return !failed;
}

namespace {

bool ReadToEnd(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads up to capacity bytes into at; the count read, or -1 on an error.
ssize_t ReadInto(int fd, char* at, std::size_t capacity) {
    std::size_t done = 0;
    while (done < capacity) {
        const ssize_t n = ::read(fd, at + done, capacity - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool SameSizeAndTime(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

FileContents::~FileContents() { Release(); }

void FileContents::Release() {
    if (pages_) ::munmap(pages_, mapped_);
    pages_ = nullptr;
    size_ = mapped_ = 0;
    copy_.clear();
}

bool FileContents::Open(const std::string& path, std::string& error) {
    Release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    bool read = true;
    if (regular && before.st_size > 0) {
        const auto expected = static_cast<std::size_t>(before.st_size);
        // One byte more than the file held: a file that grew meanwhile shows as such.
        mapped_ = expected + 1;
        void* at = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (at == MAP_FAILED) {
            error = ErrnoText();
            ::close(fd);
            mapped_ = 0;
            return false;
        }
        pages_ = static_cast<char*>(at);
        const ssize_t n = ReadInto(fd, pages_, mapped_);
        if (n < 0) {
            error = ErrnoText();
            read = false;
        }
        size_ = n < 0 ? 0 : static_cast<std::size_t>(n);
    } else {
        read = ReadToEnd(fd, copy_);
        if (!read) error = ErrnoText();
    }
    // A file cut short or written to while it was read holds neither what it held nor
    // what it will hold: taking those bytes would program a mix.
    struct stat after {};
    if (read && regular &&
        (::fstat(fd, &after) != 0 || !SameSizeAndTime(before, after) ||
         bytes().size() != static_cast<std::size_t>(before.st_size))) {
        error = "the file changed while it was read (" + std::to_string(before.st_size) + " bytes when opened, " +
                std::to_string(bytes().size()) + " read); try again once it is written whole";
        read = false;
    }
    ::close(fd);
    if (!read) Release();
    return read;
}

std::string FollowSymlinks(const std::string& path) {
    std::string resolved = path;
    // A bound on the chain, as the kernel has: a loop of links is left to open() to report.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        const ssize_t n = ::readlink(resolved.c_str(), target.data(), target.size());
        if (n < 0) break;
        target.resize(static_cast<std::size_t>(n));
        const std::size_t slash = resolved.find_last_of('/');
        resolved = target.front() == '/' || slash == std::string::npos ? target : resolved.substr(0, slash + 1) + target;
    }
    return resolved;
}

namespace {

// A device, a pipe or a socket is written where it is: renaming a file over it would put
// a file in place of /dev/null or of the pipe a reader waits on.
bool WriteInPlace(const std::string& path, std::string_view contents, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    const bool written = WriteAll(fd, contents);
    if (!written) error = ErrnoText();
    if (::close(fd) != 0 && written) error = ErrnoText();
    return written && error.empty();
}

// The rename is only lasting once the folder is on disk too: without this a power cut can
// bring back the old file (a serial number already handed out, for one).
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // best effort: the file itself is already synced
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplaceFile(const std::string& requestedPath, std::string_view contents, std::string& error) {
    struct stat existing {};
    if (::stat(requestedPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return WriteInPlace(requestedPath, contents, error);
    // Through a link the file it names is replaced; the link itself stays.
    const std::string path = FollowSymlinks(requestedPath);
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    // The new file keeps the old one's permissions and owner.
    if (::stat(path.c_str(), &existing) == 0) {
        const int kept = ::fchmod(fd, existing.st_mode & 07777) | ::fchown(fd, existing.st_uid, existing.st_gid);
        static_cast<void>(kept);  // best effort: an ordinary user cannot give a file away
    }
    const bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
    if (!written) error = ErrnoText();
    if (::close(fd) != 0 && written) error = ErrnoText();
    if (!written || !error.empty() || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error.empty()) error = ErrnoText();
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

bool SameFile(const std::string& first, const std::string& second) {
    struct stat a {}, b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperExtension(const std::string& path) {
    const std::string name = FileNamePart(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace tavrel
