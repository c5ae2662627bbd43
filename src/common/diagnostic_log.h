#pragma once

#include "enum/enums.h"

#include <nlohmann/json.hpp>

#include <QFuture>

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessarin {

using Json = nlohmann::ordered_json;

// One structured diagnostic line.
struct DiagnosticRecord {
    std::string time;  // ISO-8601, local time with offset
    LogLevel level = LogLevel::info;
    std::string category;
    std::string event;
    std::string stage;
    std::string traceId;
    std::string message;
    Json fields = Json::object();

    [[nodiscard]] Json toJson() const;
};

// The structured diagnostic log. Lines are echoed to the console as
// "[DIAG] {json}" and handed to every sink (the log files, tests). Secret
// values are masked before any sink sees them. Never makes its caller fail,
// except capture(), which passes on the error of the work it wraps.
class DiagnosticLogService final {
public:
    using Sink = std::function<void(const DiagnosticRecord&)>;

    static DiagnosticLogService& instance();

    void event(std::string_view category, std::string_view event, LogLevel level = LogLevel::info,
               std::string_view stage = {}, std::string_view traceId = {}, Json fields = Json::object());
    void exception(std::string_view category, std::string_view event, std::string_view errorType,
                   std::string_view error, std::string_view stackTrace = {}, std::string_view stage = {},
                   std::string_view traceId = {}, Json fields = Json::object());
    // The same for a caught exception.
    void exception(std::string_view category, std::string_view event, const std::exception_ptr& error,
                   std::string_view stage = {}, std::string_view traceId = {}, Json fields = Json::object());
    void info(std::string_view category, std::string_view message);
    void error(std::string_view category, std::string_view message);

    // Writes "start", runs work, then "success" with "elapsedMs" or "failed"
    // with the error, which is thrown on.
    template <typename F>
    auto capture(std::string_view category, std::string_view event, F&& work, Json fields = Json::object())
        -> std::invoke_result_t<F>;

    int addSink(Sink sink);
    void removeSink(int id);
    void setConsoleEcho(bool on);

    static std::string newTraceId();
    // "***" in place of the value of every key that names a secret.
    static Json maskSecrets(const Json& fields);
    static bool isSecretKey(std::string_view key);

private:
    DiagnosticLogService() = default;
    void write(DiagnosticRecord record);

    std::mutex mutex_;
    std::vector<std::pair<int, Sink>> sinks_;
    int nextSinkId_ = 1;
    bool consoleEcho_ = true;
};

template <typename F>
auto DiagnosticLogService::capture(std::string_view category, std::string_view eventName, F&& work, Json fields)
    -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    const auto traceId = newTraceId();
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    };
    event(category, eventName, LogLevel::info, "start", traceId, fields);
    try {
        if constexpr (std::is_void_v<Result>) {
            std::forward<F>(work)();
            Json done = fields;
            done["elapsedMs"] = elapsed();
            event(category, eventName, LogLevel::info, "success", traceId, done);
        } else {
            Result result = std::forward<F>(work)();
            Json done = fields;
            done["elapsedMs"] = elapsed();
            event(category, eventName, LogLevel::info, "success", traceId, done);
            return result;
        }
    } catch (...) {
        Json failed = fields;
        failed["elapsedMs"] = elapsed();
        exception(category, eventName, std::current_exception(), "failed", traceId, failed);
        throw;
    }
}

inline DiagnosticLogService& diagnosticLog() {
    return DiagnosticLogService::instance();
}

}  // namespace tessarin
