#pragma once

#include "enum/enums.h"

#include <functional>
#include <string>
#include <string_view>

namespace tessarin {

// The application's line log: "[APP] text" on the console and, once the
// global state attaches a sink, an entry in the in-app log list. Never fails.
class CommonPrint final {
public:
    using Sink = std::function<void(LogLevel level, const std::string& text)>;

    static void log(std::string_view text, LogLevel level = LogLevel::info);

    // The in-app log list; replaced, never stacked. An empty sink detaches.
    static void attach(Sink sink);
    // Console echo is on by default; tests that flood the log turn it off.
    static void setConsoleEcho(bool on);
};

}  // namespace tessarin
