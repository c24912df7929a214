#include "chips/serial_numbers.h"

#include <algorithm>
#include <sstream>

#include "chips/family_profile.h"
#include "images/memory_images.h"
#include "text/text_encoding.h"

namespace tavrel {

std::uint32_t DataAreaWrittenBytes(const TargetChip& chip) {
    constexpr std::uint32_t kOptionBytesSent = 128;
    switch (ProfileOf(chip.Family).dataArea) {
    case DataArea::OptionBytes: return kOptionBytesSent;
    case DataArea::None: return 0;
    case DataArea::Nvm: break;
    }
    return std::min<std::uint32_t>(chip.NvmSize, kNvmImageSize);
}

std::uint8_t HexTokenByte(const std::string& token) {
    std::uint8_t value = 0;
    for (char c : token) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        value = static_cast<std::uint8_t>(value * 16 + digit);
    }
    return value;
}

// A string goes to the chip as GBK, the code page the operators' tools read; a text GBK
// cannot carry whole is refused rather than stored with stand-in characters.
std::optional<std::vector<std::uint8_t>> FixedDataBytes(const std::string& text, bool hexadecimal) {
    if (!hexadecimal) {
        const std::string gbk = Utf8ToGbk(text);
        if (GbkToUtf8(gbk) != text) return std::nullopt;
        return std::vector<std::uint8_t>(gbk.begin(), gbk.end());
    }
    std::vector<std::uint8_t> bytes;
    std::istringstream tokens(text);
    for (std::string token; tokens >> token;) bytes.push_back(HexTokenByte(token));
    return bytes;
}

}  // namespace tavrel
