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

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessarin {

inline constexpr std::size_t kLargePageBlock = std::size_t(32) << 20;

namespace detail {

inline void adviseWholeLargePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (data && end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace detail

// Advises the whole 2 MiB pages inside a block of `bytes` bytes that starts at
// `data`, before it is written. A hint only: where the kernel does not offer
// large pages nothing changes.
inline void adviseLargePages(const void* data, std::size_t bytes) {
    if (bytes >= kLargePageBlock) detail::adviseWholeLargePages(data, bytes);
}

// The heap the start-up fills, in large pages. Before the first frame the
// client allocates some 5 MB in small pieces (fonts, texts, the window), and
// every 4 KiB page first touched is a fault of its own: about 1,000 of them,
// some 12 ms of the UI thread on a virtual machine. Call once, first thing in
// main. Blocks below `bytes` come from the heap from then on, as they would
// after the first such block was freed.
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
    detail::adviseWholeLargePages(block, heapBytes);
    std::free(block);
#else
    (void)bytes;
#endif
}

// Faults in every page of a block before it is written, as writing would but
// without touching its bytes; meant for a worker, so that the thread that
// fills the block never stops for the kernel. Harmless on a block freed in
// the meantime: nothing is written.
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

}  // namespace tessarin
