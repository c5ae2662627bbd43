#pragma once

// Large pages for the few buffers that hold a whole core answer. The C
// library maps every block of 32 MiB or more afresh and unmaps it on free, so
// each use of one faults in every 4 KiB page again: 12,800 faults for 50 MB,
// which on a virtual machine cost more than reading the answer. With the
// kernel's large pages the same block takes 25 faults. Smaller blocks come
// from the heap, whose pages stay warm, and are left alone.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessarin {

inline constexpr std::size_t kLargePageBlock = std::size_t(32) << 20;

// Advises the whole 2 MiB pages inside a block of `bytes` bytes that starts at
// `data`, before it is written. A hint only: where the kernel does not offer
// large pages nothing changes.
inline void adviseLargePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!data || bytes < kLargePageBlock) return;
    constexpr std::uintptr_t kPage = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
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
