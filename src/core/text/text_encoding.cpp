#include "text/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace tavrel {
namespace {

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~IconvHandle() { iconv_close(handle_); }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

// Length of the malformed or unmappable sequence to skip at `in`, for the source charset.
std::size_t SkipLength(const char* in, std::size_t left, bool sourceIsUtf8) {
    if (!sourceIsUtf8) return (static_cast<unsigned char>(*in) >= 0x81 && left >= 2) ? 2 : 1;
    std::size_t length = 1;
    while (length < left && length < 4 && (static_cast<unsigned char>(in[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Converts text[0, size) and appends it to out.
void ConvertRun(IconvHandle& cd, const char* text, std::size_t size, bool sourceIsUtf8, std::string& out) {
    char* in = const_cast<char*>(text);
    std::size_t inLeft = size;
    char chunk[1024];
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: replace the offending character and go on.
        const std::size_t skip = SkipLength(in, inLeft, sourceIsUtf8);
        in += skip;
        inLeft -= skip;
        out += '?';
    }
}

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

std::string Convert(const std::string& text, const char* to, const char* from, bool sourceIsUtf8) {
    IconvHandle cd(to, from);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    if (!sourceIsUtf8) {
        ConvertRun(cd, text.data(), text.size(), false, out);
        return out;
    }
    // ASCII is the same in UTF-8 and GBK and is most of any log: only the runs between
    // go through the converter, which is slow per call, and a log repeats the same few
    // phrases, so each distinct run is converted once.
    constexpr std::size_t kRememberedRuns = 1024;
    std::unordered_map<std::string_view, std::string> converted;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char* run = at;
        while (at < end && IsAscii(*at)) ++at;
        out.append(run, static_cast<std::size_t>(at - run));
        run = at;
        while (at < end && !IsAscii(*at)) ++at;
        if (at == run) continue;
        const std::string_view key(run, static_cast<std::size_t>(at - run));
        if (const auto known = converted.find(key); known != converted.end()) {
            out += known->second;
            continue;
        }
        std::string piece;
        ConvertRun(cd, key.data(), key.size(), true, piece);
        out += piece;
        if (converted.size() < kRememberedRuns) converted.emplace(key, std::move(piece));
    }
    return out;
}

}  // namespace

std::string Utf8ToGbk(const std::string& utf8) { return Convert(utf8, "GBK", "UTF-8", true); }
std::string GbkToUtf8(const std::string& gbk) { return Convert(gbk, "UTF-8", "GBK", false); }

}  // namespace tavrel
