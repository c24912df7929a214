#include "command_frames_view.h"

#include <algorithm>
#include <cstring>

#include "codec/frame_codec.h"

namespace tavrel::sim {
namespace {

std::string Text(const std::uint8_t* at, std::size_t width) {
    const auto* end = std::find(at, at + width, 0);
    return std::string(at, end);
}

}  // namespace

SettingsView SettingsView::Read(const std::uint8_t* block) {
    // The host's own reader: what the box takes from a block is what the host wrote there.
    const SettingsBlock read = ReadSettingsBlock(block);
    SettingsView s;
    s.modelCode = read.chip.modelCode;
    s.familyCode = read.chip.familyCode;
    s.catalogIndex = read.chip.catalogIndex;
    s.autoDetect = read.settings.autoDetect;
    s.flashBytes = ReadU32(block + 16);  // the size in bytes, beside flashKB
    s.flashKB = read.chip.flashKB;
    s.pageCount = read.chip.pageCount;
    s.pageSize = read.chip.pageSize;
    s.nvmSize = read.chip.nvmSize;
    s.nvmStart = read.chip.nvmStart;
    s.snFlags = read.settings.snFlags;
    s.flashStart = read.chip.flashStart;
    s.optionLength = read.chip.optionDataLength;
    return s;
}

std::optional<OfflineRecordView> OfflineRecordView::Read(const std::uint8_t* record) {
    if (!OfflineRecordIntact(record)) return std::nullopt;
    OfflineRecordView r;
    std::copy_n(record, kOfflineRecordSize, r.bytes.begin());
    r.settings = SettingsView::Read(record + 4);
    r.snEnabled = record[68] != 0;
    r.snSize = record[69];
    r.snIncrement = ReadU16(record + 70);
    r.snAddress = ReadU32(record + 72);
    r.snValue = ReadU32(record + 76);
    r.countLimitOn = record[84] != 0;
    r.countLimit = ReadU32(record + 86);
    r.flashAcc = ReadU16(record + 90);
    r.fileChecksum = ReadU32(record + 92);
    r.chipName = Text(record + 240, 16);
    r.product = Text(record + 256, 48);
    return r;
}

void FrameCutter::append(const std::uint8_t* bytes, std::size_t count) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    if (buffer_.size() > kMaxPending) {
        // A stream that never closes a frame: keep only what follows its last delimiter.
        const auto last = std::find(buffer_.rbegin(), buffer_.rend(), LinkFrame::kDelimiter);
        const std::size_t keep = last == buffer_.rend() ? 0 : static_cast<std::size_t>(last - buffer_.rbegin()) + 1;
        buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

bool FrameCutter::next(std::vector<std::uint8_t>& raw) {
    const RawFrameBounds bounds = FindRawFrame(buffer_, 0);
    // Drop what lies before the opener now, so a long wait for the closer costs nothing.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bounds.open));
    const std::size_t close = bounds.close - bounds.open;
    if (close >= buffer_.size()) return false;
    raw.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(close) + 1);
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(close) + 1);
    return true;
}

}  // namespace tavrel::sim
