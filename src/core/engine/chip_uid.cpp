#include "engine/chip_uid.h"

#include "text/text_format.h"

namespace tavrel {

std::string ChipUidText(const ChipUid& uid) {
    std::string text;
    for (std::uint8_t byte : uid) text += Printf("%02X", byte);
    return text;
}

std::string ChipUidLine(const ChipUid& uid) {
    std::string line = "UID=";
    for (std::uint8_t byte : uid) line += Printf("%02X ", byte);
    return line;
}

}  // namespace tavrel
