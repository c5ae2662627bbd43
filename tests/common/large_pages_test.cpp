#include "common/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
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
// mapping threshold, or the heap is trimmed back before it is used.
TEST(LargePages, AllocationsAfterTheHeapReservationUseLargePages) {
#if !defined(__GLIBC__) || TESSARIN_ASAN
    GTEST_SKIP() << "the reservation is glibc's heap only";
#else
    if (!kernelOffersLargePages()) GTEST_SKIP() << "the kernel offers no large pages";
    reserveHeapInLargePages(std::size_t(8) << 20);
    constexpr std::size_t kBytes = std::size_t(3) << 20;
    auto* block = static_cast<char*>(std::malloc(kBytes));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(mappingFlags(block + kBytes - 1).find(" hg"), std::string::npos)
        << "the block's end lies in: " << mappingFlags(block + kBytes - 1);
    std::free(block);
#endif
}

}  // namespace
}  // namespace tessarin
