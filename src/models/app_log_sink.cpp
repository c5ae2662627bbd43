/*
 * Adapts a callback taking whole log entries into a sink that receives a level and a line.
 */
#include "models/app_log_sink.h"

namespace tessarin {

CommonPrint::Sink appLogSink(std::function<void(Log)> add) {
    return [add = std::move(add)](LogLevel level, const std::string& line) {
        auto entry = Log::app(line);
        entry.logLevel = level;
        add(std::move(entry));
    };
}

}  // namespace tessarin
