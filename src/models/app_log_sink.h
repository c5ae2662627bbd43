#pragma once

#include "common/print.h"
#include "models/core_payloads.h"

#include <functional>

namespace tessarin {

// What the in-app log list plugs into CommonPrint::attach: each line becomes
// Log::app(line), stamped now, with the level the caller gave.
[[nodiscard]] CommonPrint::Sink appLogSink(std::function<void(Log)> add);

}  // namespace tessarin
