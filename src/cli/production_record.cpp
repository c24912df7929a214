#include "production_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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
    field(Printf("%.3f", r.elapsedSeconds));
    return row + "\r\n";
}

}  // namespace

std::string LocalIsoTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string CsvField(const std::string& text) {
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

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += Printf("\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

CsvRecord::~CsvRecord() {
    if (file_) std::fclose(file_);
}

bool CsvRecord::Open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(::fileno(file_), &info) == 0 && info.st_size == 0) {
        std::fputs(kHeader, file_);
        std::fflush(file_);
    }
    return true;
}

bool CsvRecord::Append(const ChipResult& result) {
    if (!file_) return false;
    const std::string row = CsvRow(result);
    const bool written = std::fwrite(row.data(), 1, row.size(), file_) == row.size() && std::fflush(file_) == 0;
    return written && ::fsync(::fileno(file_)) == 0;
}

std::string ChipResultJson(const ChipResult& r) {
    std::string json = "{\"type\":\"chip\",\"time\":" + JsonString(r.time);
    json += ",\"channel\":" + std::to_string(r.channel);
    json += ",\"port\":" + JsonString(r.port);
    json += ",\"operation\":" + JsonString(r.operation);
    json += std::string(",\"result\":") + (r.ok ? "\"OK\"" : "\"NG\"");
    json += ",\"status\":" + (r.status ? std::to_string(*r.status) : std::string("null"));
    json += ",\"message\":" + JsonString(r.message);
    json += ",\"part\":" + JsonString(r.part);
    json += ",\"file\":" + JsonString(r.file);
    json += ",\"fileChecksum\":" + JsonString(Printf("0x%08X", r.fileChecksum));
    json += ",\"chipCrcAcc\":" + JsonString(Printf("0x%04X/0x%04X", r.chipCrc, r.chipAcc));
    json += ",\"serialNumber\":" + (r.serialNumber ? JsonString(Printf("0x%08X", *r.serialNumber)) : std::string("null"));
    json += ",\"elapsedSeconds\":" + Printf("%.3f", r.elapsedSeconds);
    return json + "}";
}

std::string PanelLineJson(const std::string& line) {
    std::string text = line;
    std::string channel = "null";
    // "> H:mm:ss Channel N: text" or "> H:mm:ss text"; other lines stand as they are.
    if (text.rfind("> ", 0) == 0) {
        const std::size_t space = text.find(' ', 2);
        text = space == std::string::npos ? std::string() : text.substr(space + 1);
        if (text.rfind("Channel ", 0) == 0) {
            const std::size_t colon = text.find(": ");
            if (colon != std::string::npos && colon > 8) {
                channel = text.substr(8, colon - 8);
                text = text.substr(colon + 2);
            }
        }
    }
    return "{\"type\":\"line\",\"time\":" + JsonString(LocalIsoTime()) + ",\"channel\":" + channel +
           ",\"text\":" + JsonString(text) + "}";
}

}  // namespace tavrel::cli
