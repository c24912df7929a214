// Any bytes as an Intel HEX file: the reader stays inside its image, asks about every bad
// line and stops on Abort; what it stored survives our writer. Layout of the input:
// record_reader_fuzz.h.

#include "record_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrel;
    static const fuzz::RecordFormat format{ReadIntelHexText, IntelHexText};
    fuzz::RunRecordReader(format, data, size);
    return 0;
}
