#pragma once

#include "common/future_traits.h"
#include "enum/enums.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class QThreadPool;

namespace tessarin {

using Json = nlohmann::ordered_json;

enum class DiagnosticLogLevel { info, warning, error };

// "INFO", "WARN", "ERROR".
[[nodiscard]] std::string_view diagnosticLevelLabel(DiagnosticLogLevel level);

struct DiagnosticCategory {
    std::string_view name;
    std::string_view title;
};

// The fixed categories in their order, each with the title the export uses.
[[nodiscard]] const std::array<DiagnosticCategory, 16>& diagnosticCategories();
// The title of a category; any other category text gets "其他诊断".
[[nodiscard]] std::string_view diagnosticCategoryTitle(std::string_view category);

// One finished diagnostic line, as handed to the record sinks (tests).
struct DiagnosticRecord {
    std::string time;  // "yyyy-MM-dd HH:mm:ss.zzz", local
    DiagnosticLogLevel level = DiagnosticLogLevel::info;
    std::string category;
    std::string event;    // empty for plain lines
    std::string stage;
    std::string traceId;
    std::string message;  // masked and flattened
    Json fields = Json::object();  // key -> shown (masked, cleaned) text
    std::string line;     // exactly what the memory lines and the files hold
};

class DiagnosticLogService;

// One timed operation; made by DiagnosticLogService::trace.
class DiagnosticTrace final {
public:
    [[nodiscard]] const std::string& traceId() const { return traceId_; }
    [[nodiscard]] const std::string& category() const { return category_; }
    [[nodiscard]] const std::string& event() const { return event_; }
    [[nodiscard]] const QDateTime& startedAt() const { return startedAt_; }
    [[nodiscard]] const Json& context() const { return context_; }

    // An event of this trace: context, then the given fields, then elapsedMs.
    void info(std::string_view stage, const Json& fields = Json::object()) const;
    void warning(std::string_view stage, const Json& fields = Json::object()) const;
    // Stage "failed" with the error: context, then elapsedMs.
    void error(const std::exception_ptr& error, std::string_view stackTrace = {}) const;
    // Whole milliseconds since the start.
    [[nodiscard]] std::int64_t elapsedMs() const;

private:
    friend class DiagnosticLogService;
    DiagnosticTrace(DiagnosticLogService& log, std::string traceId, std::string category, std::string event,
                    QDateTime startedAt, Json context);
    void stage(DiagnosticLogLevel level, std::string_view stage, const Json& fields) const;

    DiagnosticLogService* log_;
    std::string traceId_;
    std::string category_;
    std::string event_;
    QDateTime startedAt_;
    Json context_;
};

// The structured diagnostic log of the whole application. Each line is masked,
// flattened, time-stamped, echoed as "[DIAG] <line>", kept in memory (the
// current session, newest 1000) and appended to the cache files on one serial
// queue off the caller's thread. Adding a line never fails for the caller.
class DiagnosticLogService final {
public:
    using Sink = std::function<void(const DiagnosticRecord&)>;
    using ConsoleSink = std::function<void(const std::string&)>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::size_t kMemoryLines = 1000;

    static DiagnosticLogService& instance();

    void info(std::string_view category, std::string_view message);
    void warning(std::string_view category, std::string_view message);
    void error(std::string_view category, std::string_view message);

    // "event=<event> [stage=<stage>] [traceId=<id>] key=value ..." in field order.
    void event(std::string_view category, std::string_view event,
               DiagnosticLogLevel level = DiagnosticLogLevel::info, std::string_view stage = {},
               std::string_view traceId = {}, const Json& fields = Json::object());
    // The line log's levels: debug and silent count as info.
    void event(std::string_view category, std::string_view event, LogLevel level, std::string_view stage = {},
               std::string_view traceId = {}, const Json& fields = Json::object());
    // An event at level error with errorType, error and stackTrace added.
    void exception(std::string_view category, std::string_view event, std::string_view errorType,
                   std::string_view error, std::string_view stackTrace = {}, std::string_view stage = {},
                   std::string_view traceId = {}, const Json& fields = Json::object());
    void exception(std::string_view category, std::string_view event, const std::exception_ptr& error,
                   std::string_view stage = {}, std::string_view traceId = {}, const Json& fields = Json::object(),
                   std::string_view stackTrace = {});

    // A trace id for events written by hand, without a "start" event.
    [[nodiscard]] std::string newTraceId(std::string_view event);
    // A new trace with its "start" event.
    [[nodiscard]] DiagnosticTrace trace(std::string_view category, std::string_view event,
                                        const Json& context = Json::object());
    // Runs work inside a trace: "success" or "failed", and the value or the
    // error passed on. Work may be a function or a QFuture; a future (given,
    // or given back by the function) is traced until it settles.
    template <typename F>
    auto capture(std::string_view category, std::string_view event, F&& work, const Json& context = Json::object());

    // New session: session id from now, memory lines emptied.
    void startSession();
    [[nodiscard]] std::string sessionId() const;
    [[nodiscard]] QDateTime sessionStartedAt() const;
    [[nodiscard]] std::vector<std::string> memoryLines() const;

    // Both run on the write queue after the appends queued before them;
    // failures reach the returned future.
    QFuture<void> cleanup();
    QFuture<void> clear();
    // Waits until every queued file operation has run.
    void flush();

    // Qt's message handler (warnings and up), the terminate handler; once.
    void installGlobalHandlers();
    // For the application's notify(): runs the dispatch and logs whatever it
    // throws as a dispatcher error instead of letting it unwind into Qt.
    static bool guardedDispatch(const std::function<bool()>& dispatch) noexcept;

    int addSink(Sink sink);
    void removeSink(int id);
    // Every console line of the log ("[DIAG] ..." and write failures).
    int addConsoleSink(ConsoleSink sink);
    void removeConsoleSink(int id);
    void setConsoleEcho(bool on);
    // Cache files on or off (test binaries keep them off unless a test has a
    // temporary home).
    void setPersistence(bool on);
    // Local time source; empty restores the system clock.
    void setClock(Clock clock);
    [[nodiscard]] QDateTime now() const;
    void setTraceCounterForTest(std::int64_t value);

    DiagnosticLogService(const DiagnosticLogService&) = delete;
    DiagnosticLogService& operator=(const DiagnosticLogService&) = delete;

private:
    template <typename T>
    static QFuture<T> traceFuture(std::shared_ptr<DiagnosticTrace> running, QFuture<T> work);
    DiagnosticLogService();
    ~DiagnosticLogService();
    void addLine(DiagnosticLogLevel level, std::string_view category, std::string message, DiagnosticRecord record);
    void console(const std::string& text);
    void queueAppend(QByteArray line, QDateTime at);
    QFuture<void> queueFileWork(std::function<void(const QString& folder, const QDateTime& at)> work);

    mutable std::mutex mutex_;
    std::deque<std::string> memoryLines_;
    QDateTime sessionStart_;
    std::int64_t traceCounter_ = 0;
    bool handlersInstalled_ = false;
    bool consoleEcho_ = true;
    bool persistence_ = true;
    Clock clock_;
    std::vector<std::pair<int, Sink>> sinks_;
    std::vector<std::pair<int, ConsoleSink>> consoleSinks_;
    int nextSinkId_ = 1;
    std::unique_ptr<QThreadPool> writer_;
};


inline DiagnosticLogService& diagnosticLog() {
    return DiagnosticLogService::instance();
}

template <typename T>
QFuture<T> DiagnosticLogService::traceFuture(std::shared_ptr<DiagnosticTrace> running, QFuture<T> work) {
    // A future takes one continuation: the caller continues on this one,
    // which passes the value or the error through.
    return work.then(QtFuture::Launch::Sync, [running](QFuture<T> done) -> T {
        try {
            if constexpr (std::is_void_v<T>) {
                done.waitForFinished();
                running->info("success");
            } else {
                T value = done.result();
                running->info("success");
                return value;
            }
        } catch (...) {
            running->error(std::current_exception());
            throw;
        }
    });
}

template <typename F>
auto DiagnosticLogService::capture(std::string_view category, std::string_view eventName, F&& work,
                                   const Json& context) {
    if constexpr (detail::FutureOf<std::decay_t<F>>::value) {
        return traceFuture(std::make_shared<DiagnosticTrace>(trace(category, eventName, context)),
                           std::forward<F>(work));
    } else {
        using Result = std::invoke_result_t<F>;
        auto running = std::make_shared<DiagnosticTrace>(trace(category, eventName, context));
        try {
            if constexpr (std::is_void_v<Result>) {
                std::forward<F>(work)();
                running->info("success");
            } else if constexpr (detail::FutureOf<Result>::value) {
                return traceFuture(running, std::forward<F>(work)());
            } else {
                Result result = std::forward<F>(work)();
                running->info("success");
                return result;
            }
        } catch (...) {
            running->error(std::current_exception());
            throw;
        }
    }
}

}  // namespace tessarin
