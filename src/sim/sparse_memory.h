#pragma once
// A chip memory that reads as erased (0xFF) where nothing was written. Only written
// pages are held, so a box can offer the whole 4 MiB block range without 4 MiB per box.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace tavrel::sim {

class SparseMemory {
public:
    static constexpr std::uint8_t kErased = 0xFF;

    explicit SparseMemory(std::size_t capacity) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }
    bool contains(std::size_t offset, std::size_t count) const {
        return offset <= capacity_ && count <= capacity_ - offset;
    }

    // Both return false, touching nothing, when the range leaves the memory.
    bool read(std::size_t offset, std::uint8_t* out, std::size_t count) const;
    bool write(std::size_t offset, const std::uint8_t* data, std::size_t count);

    bool blank() const;
    void erase() { pages_.clear(); }

private:
    static constexpr std::size_t kPageSize = 4096;
    using Page = std::array<std::uint8_t, kPageSize>;

    std::size_t capacity_;
    std::map<std::size_t, Page> pages_;  // by page number
};

}  // namespace tavrel::sim
