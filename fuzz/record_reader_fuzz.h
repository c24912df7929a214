#pragma once
// One harness for both record readers. Input: mode, part, answers (u16), image size (u16),
// image base (u32), then the file's text. (Mode and part are read and left unused: the
// seed corpora keep their layout.)
//  - The reader over the text, into a heap image of exactly the chosen size, with the
//    answers to "Line %d Data Error" taken bit by bit from the input.
//  - What it stored, written by our writer and read back, must come back unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "images/object_records.h"

namespace tavrel::fuzz {

struct RecordFormat {
    decltype(&ReadIntelHexText) read;
    decltype(&IntelHexText) write;
};

inline void CheckWrittenImageReadsBack(const RecordFormat& format, const std::vector<std::uint8_t>& image,
                                       std::uint32_t base) {
    if (image.empty() || std::uint64_t{base} + image.size() - 1 > 0xFFFFFFFFu) return;
    const auto last = static_cast<std::uint32_t>(base + image.size() - 1);
    const std::string text = format.write(image, base, base, last);
    std::vector<std::uint8_t> again(image.size(), 0x5A);
    std::uint32_t low = 0, high = 0, checksum = 0;
    const RecordFileRead read = format.read(text, {again, base}, low, high, checksum, nullptr);
    Require(read.status == ReadStatus::Completed && read.errorLines == 0, "our own file reads without errors");
    Require(read.placement.outside == 0, "our own file stays inside its image");
    Require(again == image, "our own file reads back the bytes written");
    Require(low == base && high == last, "our own file reads back its range");
}

inline void RunRecordReader(const RecordFormat& format, const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    in.Byte();  // mode
    in.Byte();  // part
    const std::uint16_t answers = in.U16();
    const std::size_t imageSize = in.U16() & 0x1FFF;
    const std::uint32_t base = in.U32();
    const std::string_view text = in.Rest();

    std::vector<std::uint8_t> image(imageSize, 0xFF);
    std::uint32_t low = 0, high = 0, checksum = 0;
    int asked = 0;
    bool lastAnswer = true;
    const RecordFileRead read = format.read(text, {image, base}, low, high, checksum, [&](int line, int code) {
        Require(line > 0 && code != 0, "a bad line has a number and a code");
        lastAnswer = (answers >> (asked++ % 16)) & 1;
        return lastAnswer;
    });
    Require(read.errorLines == asked, "every bad line is asked about");
    Require((read.status == ReadStatus::Aborted) == !lastAnswer, "an Abort answer stops the reading");
    CheckWrittenImageReadsBack(format, image, base);
}

}  // namespace tavrel::fuzz
