/*
 * Passes a text through masks::sanitizeText, then writes the result as one flushed line to
 * standard output and hands the same result to the installed sink.
 */
#include "accel/api/console_line.h"

#include "common/log_masks.h"

#include <cstdio>
#include <mutex>

namespace tessarin {
namespace {
std::mutex lineMutex;
std::function<void(const std::string&)>& lineSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
}  // namespace

void consoleLine(std::string_view text) {
    const std::string line = masks::sanitizeText(text);
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(lineMutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        // Copied under the lock but called after its release, so a sink may itself call
        // consoleLine or setConsoleLineSink without deadlocking.
        sink = lineSink();
    }
    if (sink) sink(line);
}

void setConsoleLineSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(lineMutex);
    lineSink() = std::move(sink);
}

}  // namespace tessarin
