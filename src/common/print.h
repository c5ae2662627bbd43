#pragma once

#include "enum/enums.h"

#include <functional>
#include <string>
#include <string_view>

namespace tessarin {

// The application's line log: "[APP] text" on the console and, once the
// global state attaches the in-app log list, an entry there with the given
// level. Secrets in the text are masked (callers pass error texts holding
// URLs); line breaks are kept. Never fails.
class CommonPrint final {
public:
    // Receives the level and the whole line, "[APP] " prefix included. Called
    // on the UI thread: lines from other threads are posted to it.
    using Sink = std::function<void(LogLevel level, const std::string& line)>;

    static void log(std::string_view text, LogLevel level = LogLevel::info);

    // The in-app log list; replaced, never stacked. An empty sink detaches.
    static void attach(Sink sink);
    [[nodiscard]] static bool attached();
    // Console echo is on by default; tests that flood the log turn it off.
    static void setConsoleEcho(bool on);
};

// Developer trace lines (mode changes, group dumps) print in debug builds
// only: a user's log has no use for them.
#ifdef NDEBUG
inline constexpr bool kDeveloperLines = false;
#else
inline constexpr bool kDeveloperLines = true;
#endif

// The global the rest of the application names.
inline void commonPrint(std::string_view text, LogLevel level = LogLevel::info) {
    CommonPrint::log(text, level);
}

}  // namespace tessarin
