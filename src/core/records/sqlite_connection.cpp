#include "records/sqlite_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tavrel {
namespace {

// Another writer holds the file for one row's transaction at a time; far longer means it hangs.
constexpr int kBusyTimeoutMs = 5000;

// In a folder the station's operators share (setgid, as the package makes it), a new file
// is the group's to write whatever one operator's umask says; SQLite gives its log files
// the same mode.
void CreateSharedWhereTheFolderIsShared(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path folder = std::filesystem::absolute(path, failed).parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_ISGID) == 0) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0) return;  // there already, or SQLite says why it cannot be made
    ::fchmod(fd, 0664);
    ::close(fd);
}

}  // namespace

std::string NetworkFileSystemName(long fsType) {
    switch (static_cast<unsigned long>(fsType) & 0xFFFFFFFFul) {
    case 0x6969: return "NFS";
    case 0x517B: return "SMB";
    case 0xFF534D42: return "CIFS";
    case 0xFE534D42: return "SMB2";
    case 0x01021997: return "9P";
    case 0x65735546: return "FUSE (sshfs and the like)";
    case 0x00C36400: return "Ceph";
    case 0x5346414F: return "AFS";
    case 0x73757245: return "Coda";
    case 0x564C: return "NCP";
    case 0x0BD00BD0: return "Lustre";
    case 0x01161970: return "GFS2";
    default: return {};
    }
}

std::string NetworkFileSystemOf(const std::string& path) {
    std::error_code failed;
    std::filesystem::path folder = std::filesystem::absolute(path, failed).parent_path();
    struct statfs info {};
    if (folder.empty() || ::statfs(folder.c_str(), &info) != 0) return {};
    return NetworkFileSystemName(static_cast<long>(info.f_type));
}

bool SqliteConnection::Open(const std::string& path, std::string& error) {
    Close();
    path_ = path;
    if (const std::string network = NetworkFileSystemOf(path); !network.empty()) {
        error = "\"" + path + "\" lies on a network file system (" + network +
                "), where a database's locks and syncs cannot be trusted; keep it on a local disk";
        return false;
    }
    CreateSharedWhereTheFolderIsShared(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = "cannot open \"" + path + "\": " + (db_ ? lastError() : std::string("out of memory"));
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // A commit is on the disk when it returns: an acknowledged row survives a power cut.
    if (!SetDurableJournal(error)) {
        error = "\"" + path + "\": " + error;
        Close();
        return false;
    }
    return true;
}

// Turning a new file to WAL takes its lock without SQLite's busy wait, so programs opening
// one new file together would be refused as locked: they wait for each other here instead,
// as long as for any other writer.
bool SqliteConnection::SetDurableJournal(std::string& error) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (!Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", error)) {
        if ((sqlite3_errcode(db_) & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void SqliteConnection::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SqliteConnection::Execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : lastError();
    sqlite3_free(message);
    return false;
}

std::string SqliteConnection::lastError() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

SqliteStatement::SqliteStatement(const SqliteConnection& db, const char* sql) : db_(db.handle()) {
    if (sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
}

void SqliteStatement::Bind(int index, const std::optional<std::string>& text) {
    if (text) sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(statement_, index);
}

void SqliteStatement::Bind(int index, std::int64_t number) { sqlite3_bind_int64(statement_, index, number); }

int SqliteStatement::Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }

void SqliteStatement::Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

std::optional<std::string> SqliteStatement::Text(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SqliteStatement::Integer(int column) const { return sqlite3_column_int64(statement_, column); }

ImmediateTransaction::ImmediateTransaction(SqliteConnection& db) : db_(db) {
    begun_ = db_.Execute("BEGIN IMMEDIATE", error_);
}

ImmediateTransaction::~ImmediateTransaction() {
    if (!begun_ || done_) return;
    std::string ignored;
    db_.Execute("ROLLBACK", ignored);
}

bool ImmediateTransaction::Commit(std::string& error) {
    if (!begun_) {
        error = error_;
        return false;
    }
    done_ = true;
    if (db_.Execute("COMMIT", error)) return true;
    // A commit that failed leaves the transaction open: nothing of it may stay.
    std::string ignored;
    db_.Execute("ROLLBACK", ignored);
    return false;
}

}  // namespace tavrel
