/*
 * Opens the database a reading command names and keeps the connection for its queries. Open tries
 * one connection, the SQLite file or the server, and turns a failure into a message and an exit
 * code. source() then hands out the server if it is connected and the file otherwise, so Open has
 * to succeed first.
 */
#include "chips_database.h"

#include <cstdio>
#include <optional>

#include "exit_codes.h"
#include "records/database_target.h"

namespace tavrel::cli {

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

int CommandFailed(const std::string& command, const std::string& why, int code) {
    std::fprintf(stderr, "tavrel200-cli: %s: %s\n", command.c_str(), why.c_str());
    return code;
}

int ChipsDatabase::Open(const std::string& database, const std::string& command) {
    std::string error;
    if (database.empty()) {
        const std::string path = DefaultStationDatabaseOfThisProgram();
        name_ = "\"" + path + "\"";
        if (!OpenStationFileToRead(file_, path, error)) return CommandFailed(command, error, kExitSetup);
        return kExitOk;
    }
    const std::optional<DatabaseTarget> target = ParseDatabaseTarget(database, error);
    if (!target) return UsageError("--db: " + error);
    // None is a valid parse, so it needs its own refusal; without it the code would go on to the
    // file branch below.
    if (target->kind == DatabaseTarget::Kind::None) return UsageError("--db none holds no chips");
    if (target->kind == DatabaseTarget::Kind::Postgres) {
        name_ = "the line database";
        if (!ConnectServerToRead(server_, target->connect, error))
            return CommandFailed(command, error, kExitSetup);
        return kExitOk;
    }
    name_ = "\"" + target->path + "\"";
    if (!OpenStationFileToRead(file_, target->path, error)) return CommandFailed(command, error, kExitSetup);
    return kExitOk;
}

}  // namespace tavrel::cli
