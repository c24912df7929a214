#pragma once
// What a line-control system reads from a headless run: one CSV row per chip that ends,
// appended and flushed at once, and JSON lines in place of the panel's text.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tavrel::cli {

struct ChipResult {
    std::string time;  // local, ISO 8601 with seconds
    int channel = 0;   // 1..8
    std::string port;
    std::string operation;
    bool ok = false;
    std::optional<int> status;  // none for a time-out
    std::string message;
    std::string part;
    std::string file;
    std::uint32_t fileChecksum = 0;
    std::uint16_t chipCrc = 0, chipAcc = 0;
    std::optional<std::uint32_t> serialNumber;
    double elapsedSeconds = 0;
};

std::string LocalIsoTime();
// RFC 4180: quoted when it holds a comma, a quote, a line break or edge blanks.
std::string CsvField(const std::string& text);
std::string JsonString(const std::string& text);

class CsvRecord {
public:
    ~CsvRecord();
    // Opens for appending; the header row goes only into a new or empty file.
    bool Open(const std::string& path, std::string& error);
    // Written and flushed to the disk before returning, so a killed run keeps it.
    bool Append(const ChipResult& result);

private:
    std::FILE* file_ = nullptr;
};

std::string ChipResultJson(const ChipResult& result);
// A panel line as JSON: its time, its channel (null when it names none) and its text.
std::string PanelLineJson(const std::string& line);

}  // namespace tavrel::cli
