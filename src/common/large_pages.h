#pragma once

// Large pages where the client touches many fresh pages at once: the heap
// the start-up fills, and the few buffers that hold a whole core answer. The C
// library maps every block of 32 MiB or more afresh and unmaps it on free, so
// each use of one faults in every 4 KiB page again: 12,800 faults for 50 MB,
// which on a virtual machine cost more than reading the answer. With the
// kernel's large pages the same block takes 25 faults. Smaller blocks come
// from the heap, whose pages stay warm, and are left alone.

#include "common/sanitizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessarin {

inline constexpr std::size_t kLargePageBlock = std::size_t(32) << 20;

namespace detail {

// The whole 2 MiB pages inside a block, as a start and a length (0 when none).
inline std::pair<void*, std::size_t> wholeLargePages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t kPage = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (!data || end <= begin) return {nullptr, 0};
    return {reinterpret_cast<void*>(begin), end - begin};
}

inline void adviseLargePageSpan(void* begin, std::size_t length) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (length) (void)::madvise(begin, length, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)length;
#endif
}

}  // namespace detail

// Advises the whole 2 MiB pages inside a block of `bytes` bytes that starts at
// `data`, before it is written. A hint only: where the kernel does not offer
// large pages nothing changes.
inline void adviseLargePages(const void* data, std::size_t bytes) {
    if (bytes < kLargePageBlock) return;
    const auto [begin, length] = detail::wholeLargePages(data, bytes);
    detail::adviseLargePageSpan(begin, length);
}

// Faults in every page of a block before it is written, as writing would but
// without touching its bytes, in one call rather than a fault per page; on a
// worker, the thread that fills the block never stops for the kernel.
// Harmless on a block freed in the meantime: nothing is written.
inline void prefaultPages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(kPage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    if (data && end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// The heap the start-up fills, in large pages made up front. Before the first
// frame the client allocates some 5 MB in small pieces (fonts, texts, the
// window). Each 4 KiB page first touched was a fault of its own, about 1,000
// of them, some 12 ms on a virtual machine; and a fault taken inside the
// allocator holds its lock, so every other thread that allocates waits too.
// Call once, first thing in main. Blocks below `bytes` come from the heap
// from then on, as they would after the first such block was freed.
inline void reserveHeapInLargePages(std::size_t bytes) {
#if defined(__GLIBC__) && !TESSARIN_ASAN
    // The C library maps a block this large apart, and freeing it raises the
    // mapping threshold past its size (volatile: the pair must not be
    // optimised away). The next block of nearly that size then extends the
    // heap; advised and freed, it stays there as the heap's free top, below
    // the trim threshold that rose with it.
    void* volatile mapped = std::malloc(bytes);
    std::free(mapped);
    const std::size_t heapBytes = bytes - (std::size_t(64) << 10);
    void* block = std::malloc(heapBytes);
    const auto [pages, length] = detail::wholeLargePages(block, heapBytes);
    detail::adviseLargePageSpan(pages, length);
    prefaultPages(pages, length);
    std::free(block);
#else
    (void)bytes;
#endif
}

}  // namespace tessarin
