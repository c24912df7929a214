#pragma once
// What a line-control system reads from a station: one CSV row per chip that ends,
// appended and synced at once, the same whichever front end runs the station.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_sink.h"

namespace tavrel {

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
    // How the chip ended: "passed", "failed", "timed out", "abandoned" (the host gave its
    // step up) or "programmer gone" (its port hung up); result says OK for passed only.
    std::string outcome;
    // The chip's UID as 24 upper-case hex digits, when the command read it; empty otherwise.
    std::string chipUid;
    // The bytes a read-address returned, and where they were read; in JSON lines only.
    std::vector<std::uint8_t> data;
    std::uint32_t dataAddress = 0;
};

// Local time, ISO 8601 with seconds and the UTC offset ("2026-12-15T10:04:05+01:00").
std::string LocalIsoTime();
// The text as valid UTF-8: each byte that starts no valid sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& text);
// RFC 4180: quoted when it holds a comma, a quote, a line break or edge blanks.
std::string CsvField(const std::string& text);
// Seconds with three decimals and a point, whatever the locale says.
std::string Seconds(double seconds);
// "0x0000002A", as the serial number appears in rows and panel lines.
std::string SerialNumberText(std::uint32_t serial);

class CsvRecord final : public RecordSink {
public:
    CsvRecord() = default;
    CsvRecord(const CsvRecord&) = delete;
    CsvRecord& operator=(const CsvRecord&) = delete;
    ~CsvRecord();
    // Opens for appending (through a symlink, to its target); the header row goes only
    // into a new or empty file. An incomplete last row an earlier run left is cut off
    // (cutBytes() says how much).
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    std::size_t cutBytes() const { return cutBytes_; }
    // The whole row, written and synced before returning, or none of it: a row that
    // cannot be written whole is cut back, and error() says why.
    bool Append(const ChipResult& result) override;
    const std::string& error() const override { return error_; }

private:
    int fd_ = -1;
    std::string path_;
    std::size_t cutBytes_ = 0;
    std::string error_;
};

}  // namespace tavrel
