#include "records/database_target.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "records/panel_log.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStationFolder = "/var/lib/tavrel200";
constexpr const char* kStationFileName = "station.sqlite";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// libpq quotes the part of an address it could not read, which may hold a password: what
// it says is kept, what it quotes is not.
std::string WithoutQuotedParts(const std::string& text) {
    std::string kept;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            kept += quoted ? "" : "(not shown)";
            quoted = !quoted;
        } else if (!quoted) {
            kept += c;
        }
    }
    return kept;
}

using ConninfoOptions = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// A secret libpq would take from the address: the password, the pass phrase of the
// client's key, and whatever else libpq itself hides ("*").
bool IsSecret(const PQconninfoOption& option) {
    const std::string keyword = option.keyword;
    return keyword == "password" || keyword == "sslpassword" || (option.dispchar && option.dispchar[0] == '*');
}

// libpq's own reading of the URI: what it refuses, the program refuses, and a password it
// would take from the URI or its query (a password, a key's pass phrase) is refused too.
bool CheckServerUri(const std::string& uri, std::string& error) {
    char* parseError = nullptr;
    const ConninfoOptions options(PQconninfoParse(uri.c_str(), &parseError), &PQconninfoFree);
    if (!options) {
        error = "the line database's address cannot be read: " +
                WithoutQuotedParts(parseError ? parseError : "out of memory");
        if (parseError) PQfreemem(parseError);
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (IsSecret(*option) && option->val) {
            const std::string keyword = option->keyword;
            error = keyword == "password"
                        ? "the line database's address carries a password; keep it in ~/.pgpass (mode 0600) or a "
                          "service file instead, where no process list or settings file shows it"
                        : "the line database's address carries " + keyword +
                              ", a pass phrase; keep it in a service file instead, where no process list or settings "
                              "file shows it";
            return false;
        }
    }
    return true;
}

bool IsInstalled(const std::string& programPath, const std::string& installedBinFolder) {
    std::error_code failed;
    const fs::path program = fs::weakly_canonical(fs::absolute(programPath, failed), failed);
    const fs::path bin = fs::weakly_canonical(installedBinFolder, failed);
    return !program.empty() && !bin.empty() && program.parent_path() == bin;
}

}  // namespace

std::optional<DatabaseTarget> ParseDatabaseTarget(const std::string& text, std::string& error) {
    DatabaseTarget target;
    if (text == "none") return target;
    if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        if (!CheckServerUri(text, error)) return std::nullopt;
        target.kind = DatabaseTarget::Kind::Postgres;
        target.connect = text;
        return target;
    }
    const std::string path = StartsWith(text, "sqlite:") ? text.substr(7)
                             : EndsWith(text, ".sqlite") || EndsWith(text, ".db") ? text
                                                                                  : std::string();
    if (path.empty()) {
        // An address that is no server's may still carry a password: it is not repeated.
        const bool address = text.find("://") != std::string::npos || text.find('@') != std::string::npos;
        error = (address ? std::string("the address given") : "\"" + text + "\"") +
                " names no database: give none, sqlite:PATH, a PATH ending .sqlite or .db, or a postgresql:// address";
        return std::nullopt;
    }
    target.kind = DatabaseTarget::Kind::Sqlite;
    target.path = path;
    return target;
}

std::string LineDatabaseKey(const std::string& uri) {
    const ConninfoOptions options(PQconninfoParse(uri.c_str(), nullptr), &PQconninfoFree);
    std::string key;
    for (const char* keyword : {"host", "hostaddr", "port", "dbname"}) {
        for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
            if (std::string(option->keyword) != keyword || !option->val || !*option->val) continue;
            std::string quoted;
            for (const char* c = option->val; *c; ++c) {
                if (*c == '\\' || *c == '\'') quoted += '\\';
                quoted += *c;
            }
            key += (key.empty() ? "" : " ") + std::string(keyword) + "='" + quoted + "'";
        }
    }
    return key.empty() ? "host=''" : key;  // libpq's defaults throughout: still a database
}

std::string LineDatabaseName(const std::string& uri) {
    const ConninfoOptions options(PQconninfoParse(uri.c_str(), nullptr), &PQconninfoFree);
    std::string host = "(default host)";
    std::string dbname = "(default database)";
    for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
        if (!option->val || !*option->val) continue;
        if (std::string(option->keyword) == "host") host = option->val;
        else if (std::string(option->keyword) == "dbname") dbname = option->val;
    }
    return host + "/" + dbname;
}

std::string DefaultStationDatabase(const std::string& programPath, const std::string& installedBinFolder,
                                   const std::string& stationFolder) {
    if (IsInstalled(programPath, installedBinFolder) && ::access(stationFolder.c_str(), W_OK | X_OK) == 0)
        return (fs::path(stationFolder) / kStationFileName).string();
    std::error_code failed;
    fs::create_directories(PerUserDataFolder(), failed);  // opening the file says it if this failed
    return PerUserDataFolder() + kStationFileName;
}

std::string DefaultStationDatabaseOfThisProgram() {
    std::error_code failed;
    return DefaultStationDatabase(std::filesystem::read_symlink("/proc/self/exe", failed).string());
}

std::string DefaultStationDatabase(const std::string& programPath) {
    // The package installs into /usr; an installation of the build itself into its prefix.
    const std::string packaged = "/usr/bin";
    const std::string bin = IsInstalled(programPath, packaged) ? packaged : std::string(TAVREL_INSTALL_BINDIR);
    return DefaultStationDatabase(programPath, bin, kStationFolder);
}

}  // namespace tavrel
