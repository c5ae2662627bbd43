#pragma once

// The subscription import's log lines on the console and in the diagnostic
// log. The service writes "trace <name> start ...", stage lines and "trace
// <name> failed error=..." per category ("Subscribe", "ConfigImport"); here
// they become diagnostic traces, so an exported report holds each line with
// its trace id, its stage and the milliseconds since the trace began.

#include "enum/enums.h"

#include <functional>
#include <memory>
#include <string>

namespace tessarin {

class DiagnosticLogService;

using SubscriptionLog = std::function<void(const char* category, LogLevel level, const std::string& text)>;

// Every line goes to the log writer as "[<category>] <text>" and to `log`
// (the process-wide diagnostic log when none is given).
[[nodiscard]] SubscriptionLog subscriptionLog(DiagnosticLogService* log = nullptr);

}  // namespace tessarin
