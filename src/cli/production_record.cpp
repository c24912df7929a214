#include "production_record.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "text/text_format.h"

namespace tavrel::cli {

namespace {

// The separator goes before every byte but the first: 0x0A and 0xFF give "0A FF" with a space and
// "0AFF" with an empty one.
std::string Hex(const std::uint8_t* bytes, std::size_t count, const char* between) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? between : "") + Printf("%02X", bytes[i]);
    return text;
}

}  // namespace

std::vector<std::string> DataLines(int channel, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    std::vector<std::string> lines;
    // 20 bytes from 0x100 make two lines, 16 bytes at 0x00000100 and the last 4 at 0x00000110; no
    // data makes no lines.
    for (std::size_t at = 0; at < data.size(); at += 16)
        lines.push_back(Printf("%d\t0x%08X\t", channel, address + static_cast<std::uint32_t>(at)) +
                        Hex(data.data() + at, std::min<std::size_t>(16, data.size() - at), " "));
    return lines;
}

std::string ChipResultJson(const ChipResult& r, const std::vector<std::uint8_t>& data,
                           std::optional<std::uint32_t> address) {
    QJsonObject json;
    // The length is passed along so that a zero byte inside the text does not end it early.
    auto text = [](const std::string& value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); };
    json["type"] = "chip";
    json["time"] = text(r.time);
    json["channel"] = r.channel;
    json["port"] = text(r.port);
    json["operation"] = text(r.operation);
    json["result"] = r.ok ? "OK" : "NG";
    json["outcome"] = text(r.outcome);
    // Null when there is no status, which keeps that apart from a status of 0.
    json["status"] = r.status ? QJsonValue(*r.status) : QJsonValue();
    json["message"] = text(r.message);
    json["part"] = text(r.part);
    json["file"] = text(r.file);
    json["fileChecksum"] = text(Printf("0x%08X", r.fileChecksum));
    json["chipCrcAcc"] = text(Printf("0x%04X/0x%04X", r.chipCrc, r.chipAcc));
    json["serialNumber"] = r.serialNumber ? QJsonValue(text(Printf("0x%08X", *r.serialNumber))) : QJsonValue();
    json["chipUid"] = r.chipUid.empty() ? QJsonValue() : QJsonValue(text(r.chipUid));
    // Rounded to whole milliseconds: 1.23456 becomes 1235, then 1.235.
    json["elapsedSeconds"] = std::llround(r.elapsedSeconds * 1000.0) / 1000.0;
    json["rowId"] = text(r.rowId);
    json["runId"] = text(r.runId);
    json["station"] = text(r.station);
    json["box"] = text(r.box);
    json["boxIdentity"] = text(r.boxIdentity);
    json["project"] = text(r.project);
    json["operator"] = text(r.operatorName);
    json["lot"] = text(r.lot);
    json["chipUid"] = r.chipUid.empty() ? QJsonValue() : QJsonValue(text(r.chipUid));
    json["serialInferred"] = r.serialInferred;
    // Unlike the fields above, which turn null, these two keys are left out when no bytes were
    // read.
    if (!data.empty()) {
        json["address"] = text(Printf("0x%08X", address.value_or(0)));
        json["data"] = text(Hex(data.data(), data.size(), ""));
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

std::string PanelLineJson(const std::string& line) {
    std::string text = line;
    // A default QJsonValue is null, and stays so unless a channel number is found below.
    QJsonValue channel;
    // "> H:mm:ss Channel N: text" or "> H:mm:ss text"; other lines stand as they are.
    if (text.rfind("> ", 0) == 0) {
        // The search starts past "> ", so it finds the space after the clock: "> 9:05:01 Channel
        // 3: Done" leaves "Channel 3: Done". With no such space the text becomes empty.
        const std::size_t space = text.find(' ', 2);
        text = space == std::string::npos ? std::string() : text.substr(space + 1);
        if (text.rfind("Channel ", 0) == 0) {
            const std::size_t colon = text.find(": ");
            // "Channel " is 8 characters, so the colon must lie beyond index 8 for a number to
            // stand before it. In "Channel 3: Done" it is at 9: the channel is 3 and the text
            // "Done". Otherwise the text is kept whole and the channel stays null.
            if (colon != std::string::npos && colon > 8) {
                channel = std::atoi(text.substr(8, colon - 8).c_str());
                text = text.substr(colon + 2);
            }
        }
    }
    QJsonObject json;
    json["type"] = "line";
    // The time is taken here, as the line's own clock was cut off above.
    json["time"] = QString::fromStdString(LocalIsoTime());
    json["channel"] = channel;
    json["text"] = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace tavrel::cli
