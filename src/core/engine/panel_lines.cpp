#include "engine/panel_lines.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavrel {

void PanelLines::push_back(std::string_view line) {
    // A line longer than what a 32-bit length holds is cut there; no panel line comes near.
    line = line.substr(0, std::numeric_limits<std::uint32_t>::max());
    if (chunks_.empty() || lastChunkSize_ - lastChunkUsed_ < line.size()) {
        // Small panels stay small: chunks grow from 64 KiB to their full size.
        const std::size_t next = chunks_.empty() ? kFirstChunkBytes : std::min(kChunkBytes, 2 * lastChunkSize_);
        lastChunkSize_ = std::max(next, line.size());
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(lastChunkSize_));
        chunkBytes_ += lastChunkSize_;
        lastChunkUsed_ = 0;
    }
    if (!line.empty()) std::memcpy(chunks_.back().get() + lastChunkUsed_, line.data(), line.size());
    entries_.push_back(Entry{static_cast<std::uint32_t>(chunks_.size() - 1), static_cast<std::uint32_t>(lastChunkUsed_),
                             static_cast<std::uint32_t>(line.size())});
    lastChunkUsed_ += line.size();
}

void PanelLines::clear() {
    chunks_.clear();
    entries_.clear();
    entries_.shrink_to_fit();
    lastChunkSize_ = 0;
    lastChunkUsed_ = 0;
    chunkBytes_ = 0;
}

std::size_t PanelLines::bytesReserved() const {
    return entries_.capacity() * sizeof(Entry) + chunks_.capacity() * sizeof(chunks_[0]) + chunkBytes_;
}

}  // namespace tavrel
