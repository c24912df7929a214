#include "production_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "images/file_io.h"
#include "shell/text_format.h"

namespace tavrel::cli {
namespace {

constexpr const char* kHeader =
    "time,channel,port,operation,result,status,message,part,file,file_checksum,chip_crc_acc,serial_number,"
    "elapsed_s\r\n";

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
    field(r.serialNumber ? Printf("0x%08X", *r.serialNumber) : std::string());
    field(Seconds(r.elapsedSeconds));
    return row + "\r\n";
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

std::string ValidUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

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

CsvRecord::~CsvRecord() {
    if (fd_ >= 0) ::close(fd_);
}

bool CsvRecord::Open(const std::string& path, std::string& error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (info.st_size > 0) {
        // A row is written whole or cut back, but a run killed with the disk full or an
        // older writer may have left part of one: rows go after the last whole line.
        std::string content(static_cast<std::size_t>(info.st_size), '\0');
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = reader >= 0 && ::pread(reader, content.data(), content.size(), 0) ==
                                             static_cast<ssize_t>(content.size());
        if (reader >= 0) ::close(reader);
        if (read && content.back() != '\n') {
            const std::size_t whole = content.rfind('\n') == std::string::npos ? 0 : content.rfind('\n') + 1;
            if (::ftruncate(fd_, static_cast<off_t>(whole)) == 0) {
                std::fprintf(stderr, "tavrel200-cli: %s: cut off an incomplete last row (%zu bytes)\n", path.c_str(),
                             content.size() - whole);
                info.st_size = static_cast<off_t>(whole);
            }
        }
    }
    if (info.st_size == 0 && !(WriteAll(fd_, kHeader) && ::fsync(fd_) == 0)) {
        error = std::strerror(errno);
        const int cut = ::ftruncate(fd_, 0);
        static_cast<void>(cut);
        return false;
    }
    return true;
}

bool CsvRecord::Append(const ChipResult& result) {
    if (fd_ < 0) return false;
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

std::string ChipResultJson(const ChipResult& r) {
    QJsonObject json;
    auto text = [](const std::string& value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); };
    json["type"] = "chip";
    json["time"] = text(r.time);
    json["channel"] = r.channel;
    json["port"] = text(r.port);
    json["operation"] = text(r.operation);
    json["result"] = r.ok ? "OK" : "NG";
    json["status"] = r.status ? QJsonValue(*r.status) : QJsonValue();
    json["message"] = text(r.message);
    json["part"] = text(r.part);
    json["file"] = text(r.file);
    json["fileChecksum"] = text(Printf("0x%08X", r.fileChecksum));
    json["chipCrcAcc"] = text(Printf("0x%04X/0x%04X", r.chipCrc, r.chipAcc));
    json["serialNumber"] = r.serialNumber ? QJsonValue(text(Printf("0x%08X", *r.serialNumber))) : QJsonValue();
    json["elapsedSeconds"] = std::llround(r.elapsedSeconds * 1000.0) / 1000.0;
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

std::string PanelLineJson(const std::string& line) {
    std::string text = line;
    QJsonValue channel;
    // "> H:mm:ss Channel N: text" or "> H:mm:ss text"; other lines stand as they are.
    if (text.rfind("> ", 0) == 0) {
        const std::size_t space = text.find(' ', 2);
        text = space == std::string::npos ? std::string() : text.substr(space + 1);
        if (text.rfind("Channel ", 0) == 0) {
            const std::size_t colon = text.find(": ");
            if (colon != std::string::npos && colon > 8) {
                channel = std::atoi(text.substr(8, colon - 8).c_str());
                text = text.substr(colon + 2);
            }
        }
    }
    QJsonObject json;
    json["type"] = "line";
    json["time"] = QString::fromStdString(LocalIsoTime());
    json["channel"] = channel;
    json["text"] = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace tavrel::cli
