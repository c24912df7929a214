/*
 * Copies byte ranges into and out of a map of 4096-byte pages, checking the whole range first and
 * then going page by page: 10 bytes at offset 4090 are 6 from page 0 and 4 from page 1.
 */
#include "sparse_memory.h"

#include <algorithm>

namespace tavrel::sim {

bool SparseMemory::read(std::size_t offset, std::uint8_t* out, std::size_t count) const {
    if (!contains(offset, count)) return false;
    while (count > 0) {
        const std::size_t inPage = offset % kPageSize;
        const std::size_t run = std::min(count, kPageSize - inPage);
        const auto page = pages_.find(offset / kPageSize);
        if (page == pages_.end()) std::fill_n(out, run, kErased);
        else std::copy_n(page->second.begin() + static_cast<std::ptrdiff_t>(inPage), run, out);
        offset += run;
        out += run;
        count -= run;
    }
    return true;
}

bool SparseMemory::write(std::size_t offset, const std::uint8_t* data, std::size_t count) {
    if (!contains(offset, count)) return false;
    while (count > 0) {
        const std::size_t inPage = offset % kPageSize;
        const std::size_t run = std::min(count, kPageSize - inPage);
        auto [page, added] = pages_.try_emplace(offset / kPageSize);
        // A new page starts as erased, so that the bytes around the written run still read as 0xFF
        // once the page is held.
        if (added) page->second.fill(kErased);
        std::copy_n(data, run, page->second.begin() + static_cast<std::ptrdiff_t>(inPage));
        offset += run;
        data += run;
        count -= run;
    }
    return true;
}

bool SparseMemory::blank() const {
    // Writing 0xFF leaves a held page that is still blank, so the contents decide, not the number
    // of pages.
    return std::all_of(pages_.begin(), pages_.end(), [](const auto& page) {
        return std::all_of(page.second.begin(), page.second.end(), [](std::uint8_t b) { return b == kErased; });
    });
}

}  // namespace tavrel::sim
