// Any byte string as one raw frame: decoding and checking must stay inside the bytes given.

#include <cstdint>
#include <vector>

#include "codec/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrel;
    // Exactly sized copies, so any overrun is caught by the address sanitizer.
    std::vector<std::uint8_t> raw(data, data + size);
    std::vector<std::uint8_t> out(size);
    std::size_t outLength = 0;
    if (DecodeFrame(raw, out, outLength) == kDecodeOk) {
        std::vector<std::uint8_t> frame(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outLength));
        CheckReply(frame.data(), frame.size());
        ProgressFrameIntact(frame.data(), frame.size());
        std::vector<std::uint8_t> wire(LinkFrame::MaxWireLength(frame.size()));
        EscapeFrame(frame.data(), frame.size(), wire.data());
    }
    CheckReply(raw.data(), raw.size());
    return 0;
}
