#pragma once

// DiagnosticLogService::capture for work that completes later: "start" now,
// then "success" with "elapsedMs" or "failed" with the error when the future
// settles.

#include "common/diagnostic_log.h"

#include <QFuture>

#include <chrono>
#include <exception>
#include <string>
#include <type_traits>

namespace tessarin {

template <typename T>
QFuture<T> captureAsync(std::string category, std::string event, QFuture<T> work, Json fields = Json::object()) {
    auto& log = diagnosticLog();
    const auto traceId = DiagnosticLogService::newTraceId();
    const auto started = std::chrono::steady_clock::now();
    log.event(category, event, LogLevel::info, "start", traceId, fields);
    auto finished = [category, event, traceId, started, fields](std::exception_ptr error) {
        Json done = fields;
        done["elapsedMs"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (error) {
            diagnosticLog().exception(category, event, error, "failed", traceId, done);
        } else {
            diagnosticLog().event(category, event, LogLevel::info, "success", traceId, done);
        }
    };
    // A future takes one continuation: the caller continues on this one,
    // which passes the value or the error through.
    return work.then(QtFuture::Launch::Sync, [finished](QFuture<T> done) -> T {
        try {
            if constexpr (std::is_void_v<T>) {
                done.waitForFinished();
                finished(nullptr);
            } else {
                T value = done.result();
                finished(nullptr);
                return value;
            }
        } catch (...) {
            finished(std::current_exception());
            throw;
        }
    });
}

}  // namespace tessarin
