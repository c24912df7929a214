// Reads an Intel HEX or S-record file into a 4 MiB image at address 0 and writes the image
// up to the highest address loaded as a raw binary: the same job as
// `srec_cat FILE -intel -o OUT -binary`, for record_read_bench.sh to time side by side.
//
//   record_read_tool hex|srec FILE OUT

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <span>

#include "images/object_records.h"

int main(int argc, char** argv) {
    using namespace tavrel;
    if (argc != 4 || (std::strcmp(argv[1], "hex") != 0 && std::strcmp(argv[1], "srec") != 0)) {
        std::fprintf(stderr, "usage: %s hex|srec FILE OUT\n", argv[0]);
        return 2;
    }
    const bool hex = std::strcmp(argv[1], "hex") == 0;
    // The image is taken as the application takes its images: in one go, pages populated.
    constexpr std::size_t kImageSize = 4 * 1024 * 1024;
    void* pages = ::mmap(nullptr, kImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const std::span<std::uint8_t> image(static_cast<std::uint8_t*>(pages), kImageSize);
    std::memset(image.data(), 0xFF, image.size());
    const ImageTarget target{image, 0};
    std::uint32_t low = 0xFFFFFFFF, high = 0, checksum = 0;
    // Goes on past refused lines as an operator would; srec_cat ends files of more than
    // 65535 records with an S6 count record, which the reader refuses.
    const auto onError = [](int line, int code) {
        std::fprintf(stderr, "line %d (16-bit count): error %d, going on\n", line, code);
        return true;
    };

    const auto start = std::chrono::steady_clock::now();
    const RecordFileRead read = hex ? ReadIntelHexFile(argv[2], target, low, high, checksum, onError)
                                    : ReadSRecordFile(argv[2], target, low, high, checksum, onError);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (read.status != ReadStatus::Completed) {
        const char* why = read.status == ReadStatus::CannotOpen ? read.error.c_str() : "aborted";
        std::fprintf(stderr, "%s: %s\n", argv[2], why);
        return 1;
    }
    if (read.placement.outside != 0 || low > high || high >= image.size()) {
        std::fprintf(stderr, "%s: nothing loaded, or %llu bytes outside the 4 MiB image\n", argv[2],
                     static_cast<unsigned long long>(read.placement.outside));
        return 1;
    }

    // A plain write, no fsync: the tools compared against do not sync either.
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(image.data(), 1, high + 1, out) != high + 1 || std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    std::fprintf(stderr, "read %.1f ms, range 0x%08X-0x%08X, sum 0x%08X\n",
                 std::chrono::duration<double, std::milli>(elapsed).count(), low, high, checksum);
    return 0;
}
