#include "common/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tessarin {
namespace {

// The flags of the mapping that holds `address`, from /proc/self/smaps.
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

bool kernelOffersLargePages() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(enabled, modes);
    return !modes.empty() && modes.find("[never]") == std::string::npos;
}

// What the reservation is for: the allocations after it, here one of 3 MiB
// (mapped apart from the heap otherwise), land in memory advised for large
// pages. Fails when the compiler drops the allocation pair that raises the
// mapping threshold, or the heap is trimmed back before it is used. The
// reservation is made first thing in main, so it runs in a child started
// afresh, whatever this process allocated before. Here, with the release
// build: under AddressSanitizer its own allocator stands in for the C
// library's, and the reservation does nothing.
TEST(LargePages, AllocationsAfterTheHeapReservationUseLargePages) {
#if !defined(__GLIBC__) || TESSARIN_ASAN
    GTEST_SKIP() << "the reservation is glibc's heap only";
#else
    if (!kernelOffersLargePages()) GTEST_SKIP() << "the kernel offers no large pages";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            reserveHeapInLargePages(std::size_t(8) << 20);
            constexpr std::size_t kBytes = std::size_t(3) << 20;
            auto* block = static_cast<char*>(std::malloc(kBytes));
            const std::string flags = mappingFlags(block + kBytes - 1);
            std::fprintf(stderr, "the block's end lies in: %s\n", flags.c_str());
            std::_Exit(flags.find(" hg") != std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace tessarin
