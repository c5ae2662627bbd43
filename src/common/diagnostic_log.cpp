/*
 * Builds masked one-line records from plain messages, events and caught exceptions, and hands them
 * to the console, the session memory, the record sinks and the log files. Exceptions become
 * events, events become lines, and addLine is where they meet the plain messages. One
 * non-recursive mutex guards the settings, sink lists, memory lines and trace counter; it is
 * released before a clock or sink is called, and before a method that locks it again. File work
 * goes to a pool with a single thread, so appends, clean-up and clearing keep the order in which
 * they were queued.
 */
#include "common/diagnostic_log.h"

#include "common/app_path.h"
#include "common/diagnostic_files.h"
#include "common/file_ops.h"
#include "common/log_masks.h"

#include <QPromise>
#include <QThreadPool>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace tessarin {
namespace {

// The order here is the order diagnosticCategories() hands out. The size 16 is also part of that
// function's return type, so an added entry means changing both.
constexpr std::array<DiagnosticCategory, 16> kCategories{{
    {"Startup", "软件启动"},
    {"Splash", "启动页初始化"},
    {"OSS", "OSS配置拉取"},
    {"Domain", "Domain API检测"},
    {"Auth", "登录态校验"},
    {"API", "用户接口请求"},
    {"Subscribe", "订阅地址获取"},
    {"ConfigImport", "订阅导入更新"},
    {"Core", "核心连接"},
    {"Runtime", "运行时异常"},
    {"NetworkRequest", "网络请求"},
    {"AndroidNative", "Android原生日志"},
    {"ProxySwitch", "系统代理开关"},
    {"TunSwitch", "TUN开关"},
    {"NetworkState", "网络状态"},
    {"AppLifecycle", "应用生命周期"},
}};

std::string timeText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

// Runs of anything but ASCII letters and digits become one "_".
std::string traceName(std::string_view event) {
    // Each byte is judged alone, so a multi-byte UTF-8 character is part of one run. "a--b c"
    // gives "a_b_c", and a run at either end leaves a "_" there too.
    std::string out;
    bool inRun = false;
    for (const char c : event) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep) {
            out += c;
            inRun = false;
        } else if (!inRun) {
            out += '_';
            inRun = true;
        }
    }
    return out;
}

// The demangler returns a malloc'ed buffer, or null when it fails, so the result is copied before
// free(), which accepts null. "St13runtime_error" becomes "std::runtime_error"; a name that cannot
// be decoded is returned as it came.
std::string demangle(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && readable) ? readable : name;
    std::free(readable);
    return out;
}

// Nested maps get the same key rule as the top level before they become text.
Json maskNested(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A secret key hides everything below it: a map or list there is turned into text and
            // masked as one value instead of being walked.
            if (const auto kind = masks::secretKindOfKey(it.key())) {
                out[it.key()] = masks::secretMask(it->is_string() ? it->get<std::string>() : it->dump(), *kind);
            } else {
                out[it.key()] = maskNested(*it);
            }
        }
        return out;
    }
    // List items have no key of their own, so the key rule reaches only the maps among them. Plain
    // items stay as they are here and meet sanitizeText once shownValue has the whole text.
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(maskNested(item));
        return out;
    }
    return value;
}

// Strings are returned bare because dump() would put quotes around them. The replace handler turns
// invalid UTF-8 into a replacement character, where the default handler would throw and cost the
// whole line.
std::string valueText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_structured()) return maskNested(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The key decides first: a secret key masks the whole text, whatever it looks like. Under other
// keys the text is searched by sanitizeText instead. A null goes to cleanValue as "no value", so
// it is not printed through dump().
std::string shownValue(const std::string& key, const Json& value) {
    if (value.is_null()) return masks::cleanValue(std::nullopt);
    if (const auto kind = masks::secretKindOfKey(key)) return masks::cleanValue(masks::secretMask(valueText(value), *kind));
    return masks::cleanValue(masks::sanitizeText(valueText(value)));
}

DiagnosticLogLevel fromLogLevel(LogLevel level) {
    switch (level) {
    case LogLevel::warning:
        return DiagnosticLogLevel::warning;
    case LogLevel::error:
        return DiagnosticLogLevel::error;
    default:
        return DiagnosticLogLevel::info;
    }
}

}  // namespace

std::string_view diagnosticLevelLabel(DiagnosticLogLevel level) {
    switch (level) {
    case DiagnosticLogLevel::info:
        return "INFO";
    case DiagnosticLogLevel::warning:
        return "WARN";
    case DiagnosticLogLevel::error:
        return "ERROR";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new level is not handled.
    return "INFO";
}

const std::array<DiagnosticCategory, 16>& diagnosticCategories() {
    return kCategories;
}

std::string_view diagnosticCategoryTitle(std::string_view category) {
    // The match is exact and case-sensitive: "Auth" finds its title, "auth" falls through to the
    // general one.
    for (const auto& c : kCategories) {
        if (c.name == category) return c.title;
    }
    return "其他诊断";
}

// --- DiagnosticTrace ---

DiagnosticTrace::DiagnosticTrace(DiagnosticLogService& log, std::string traceId, std::string category,
                                 std::string event, QDateTime startedAt, Json context)
    : log_(&log), traceId_(std::move(traceId)), category_(std::move(category)), event_(std::move(event)),
      startedAt_(std::move(startedAt)), context_(std::move(context)) {}

// Both ends come from the log's own clock, so a clock set with setClock drives this too. The
// result is negative if that clock has moved back since the start.
std::int64_t DiagnosticTrace::elapsedMs() const {
    return startedAt_.msecsTo(log_->now());
}

// Later sources win: a given field replaces a context entry of the same key but keeps its
// position, and elapsedMs replaces either. Context {a:1} with fields {a:2, b:3} gives a, b,
// elapsedMs with a as 2.
void DiagnosticTrace::stage(DiagnosticLogLevel level, std::string_view stage, const Json& fields) const {
    Json all = context_.is_object() ? context_ : Json::object();
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it) all[it.key()] = *it;
    }
    all["elapsedMs"] = elapsedMs();
    log_->event(category_, event_, level, stage, traceId_, all);
}

void DiagnosticTrace::info(std::string_view stage, const Json& fields) const {
    this->stage(DiagnosticLogLevel::info, stage, fields);
}

void DiagnosticTrace::warning(std::string_view stage, const Json& fields) const {
    this->stage(DiagnosticLogLevel::warning, stage, fields);
}

// The exception overload adds errorType and error after these fields, and stackTrace when it is
// not empty. Context entries with those names are therefore overwritten.
void DiagnosticTrace::error(const std::exception_ptr& error, std::string_view stackTrace) const {
    Json all = context_.is_object() ? context_ : Json::object();
    all["elapsedMs"] = elapsedMs();
    log_->exception(category_, event_, error, "failed", traceId_, all, stackTrace);
}

// --- DiagnosticLogService ---

DiagnosticLogService& DiagnosticLogService::instance() {
    // Never destroyed: hooks and late writers may still log during exit.
    static auto* service = new DiagnosticLogService();
    return *service;
}

DiagnosticLogService::DiagnosticLogService() : writer_(std::make_unique<QThreadPool>()) {
    // One thread: appends run one after the other in the order they were queued.
    writer_->setMaxThreadCount(1);
    // No clock can be set yet, so the first session starts at system time. A later setClock does
    // not move it; startSession does.
    sessionStart_ = now();
}

// Defined here because the header only forward-declares QThreadPool, and unique_ptr needs the
// complete type to delete it.
DiagnosticLogService::~DiagnosticLogService() = default;

QDateTime DiagnosticLogService::now() const {
    Clock clock;
    {
        // The clock is copied under the lock and called after it, so a clock function may use the
        // log without deadlocking. Callers of now() must not hold mutex_ themselves.
        std::lock_guard lock(mutex_);
        clock = clock_;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void DiagnosticLogService::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void DiagnosticLogService::console(const std::string& text) {
    bool echo = false;
    std::vector<ConsoleSink> sinks;
    {
        // Sinks are copied so that they run unlocked and may add or remove sinks. A sink removed
        // meanwhile by another thread can therefore still get this one text.
        std::lock_guard lock(mutex_);
        echo = consoleEcho_;
        for (const auto& entry : consoleSinks_) sinks.push_back(entry.second);
    }
    if (echo) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    // Each sink has its own try, so one that throws does not keep the text from the next. Failed
    // appends are reported from the writer thread, so a sink must cope with calls from there.
    for (const auto& sink : sinks) {
        try {
            sink(text);
        } catch (...) {
        }
    }
}

// The record arrives with event, stage, trace id and fields filled in by event(), or empty for a
// plain message. The rest is filled in here.
void DiagnosticLogService::addLine(DiagnosticLogLevel level, std::string_view category, std::string message,
                                   DiagnosticRecord record) {
    try {
        // One clock reading serves both the printed time and the append, so the two cannot fall on
        // different sides of midnight.
        const QDateTime at = now();
        record.time = timeText(at);
        record.level = level;
        record.category = category;
        // This is the only masking a plain message gets. Event text passes through it as well,
        // after its fields were masked one by one.
        record.message = masks::flattenLine(masks::sanitizeText(message));
        record.line = record.time + " [" + std::string(diagnosticLevelLabel(level)) + "] [" + record.category +
                      "] " + record.message;
        // Called before the lock below is taken, because console() locks the same mutex.
        console("[DIAG] " + record.line);

        std::vector<Sink> sinks;
        bool persist = false;
        {
            std::lock_guard lock(mutex_);
            // Adding and trimming happen under one lock, so memoryLines() cannot return more than
            // kMemoryLines entries. With 1000 lines held, the next one pushes out the oldest.
            memoryLines_.push_back(record.line);
            while (memoryLines_.size() > kMemoryLines) memoryLines_.pop_front();
            for (const auto& entry : sinks_) sinks.push_back(entry.second);
            persist = persistence_;
        }
        // Sinks run on the caller's thread with the lock released, so one may remove itself while
        // handling a record.
        for (const auto& sink : sinks) sink(record);
        if (persist) queueAppend(QByteArray::fromStdString(record.line), at);
    } catch (...) {
        // A diagnostic line is never worth failing the caller.
    }
}

void DiagnosticLogService::queueAppend(QByteArray line, QDateTime at) {
    // The folder is looked up when the line is logged, not when the writer gets to it. The task
    // keeps a bare this, which holds because the single instance is never destroyed.
    const QString folder = appPath().diagnosticLogsPath();
    writer_->start([this, folder, line = std::move(line), at = std::move(at)] {
        try {
            diagnostic_files::appendLine(folder, diagnostic_files::fileToken(), line, at);
        } catch (const std::exception& e) {
            // Goes to the console only. Logging it through addLine would queue another append,
            // which could fail for the same reason and go on without end.
            console(std::string("[DIAG] write failed: ") + e.what());
        } catch (...) {
            console("[DIAG] write failed: unknown error");
        }
    });
}

QFuture<void> DiagnosticLogService::queueFileWork(std::function<void(const QString&, const QDateTime&)> work) {
    // Shared because the pool takes its task as a std::function, which must be copyable, while
    // QPromise can only be moved.
    auto promise = std::make_shared<QPromise<void>>();
    auto future = promise->future();
    promise->start();
    const QString folder = appPath().diagnosticLogsPath();
    // Folder and time are those of the call, however long the work waits behind queued appends.
    const QDateTime at = now();
    writer_->start([promise, work = std::move(work), folder, at] {
        try {
            work(folder, at);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached with or without an error; without it a waiter on the future would not be
        // released.
        promise->finish();
    });
    return future;
}

void DiagnosticLogService::info(std::string_view category, std::string_view message) {
    addLine(DiagnosticLogLevel::info, category, std::string(message), {});
}

void DiagnosticLogService::warning(std::string_view category, std::string_view message) {
    addLine(DiagnosticLogLevel::warning, category, std::string(message), {});
}

void DiagnosticLogService::error(std::string_view category, std::string_view message) {
    addLine(DiagnosticLogLevel::error, category, std::string(message), {});
}

// Builds the text and the record side by side. Event "login" with stage "start", no trace id and
// no fields gives "event=login stage=start"; empty parts are left out with their labels.
void DiagnosticLogService::event(std::string_view category, std::string_view eventName, DiagnosticLogLevel level,
                                 std::string_view stage, std::string_view traceId, const Json& fields) {
    try {
        DiagnosticRecord record;
        record.event = eventName;
        record.stage = stage;
        record.traceId = traceId;
        std::string message = "event=";
        message += eventName;
        if (!stage.empty()) message.append(" stage=").append(stage);
        if (!traceId.empty()) message.append(" traceId=").append(traceId);
        if (fields.is_object()) {
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                // The text and the record share this shown form, so record sinks do not see the
                // raw value. It is moved into the record only after the text has used it.
                auto shown = shownValue(it.key(), *it);
                message.append(" ").append(it.key()).append("=").append(shown);
                record.fields[it.key()] = std::move(shown);
            }
        }
        addLine(level, category, std::move(message), std::move(record));
    } catch (...) {
    }
}

void DiagnosticLogService::event(std::string_view category, std::string_view eventName, LogLevel level,
                                 std::string_view stage, std::string_view traceId, const Json& fields) {
    event(category, eventName, fromLogLevel(level), stage, traceId, fields);
}

void DiagnosticLogService::exception(std::string_view category, std::string_view eventName,
                                     std::string_view errorType, std::string_view error, std::string_view stackTrace,
                                     std::string_view stage, std::string_view traceId, const Json& fields) {
    try {
        // Works on a copy, and the error keys are set last, so a caller's field named "error"
        // gives way to the real one. Fields that are not a map are dropped.
        Json all = fields.is_object() ? fields : Json::object();
        all["errorType"] = std::string(errorType);
        all["error"] = std::string(error);
        if (!stackTrace.empty()) all["stackTrace"] = std::string(stackTrace);
        event(category, eventName, DiagnosticLogLevel::error, stage, traceId, all);
    } catch (...) {
    }
}

void DiagnosticLogService::exception(std::string_view category, std::string_view eventName,
                                     const std::exception_ptr& error, std::string_view stage,
                                     std::string_view traceId, const Json& fields, std::string_view stackTrace) {
    // These stay for a null pointer and for thrown values that do not derive from std::exception.
    std::string type = "unknown";
    std::string text = "unknown error";
    try {
        // Rethrowing is the way to look inside an exception_ptr. typeid on the caught reference
        // gives the type actually thrown, not the base named in the catch.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        type = demangle(typeid(e).name());
        text = e.what();
    } catch (...) {
    }
    exception(category, eventName, type, text, stackTrace, stage, traceId, fields);
}

std::string DiagnosticLogService::newTraceId(std::string_view eventName) {
    std::int64_t counter = 0;
    {
        // The lock ends before sessionId(), which takes it again.
        std::lock_guard lock(mutex_);
        counter = ++traceCounter_;
    }
    std::string number = std::to_string(counter);
    // Padded to four digits and never cut: 7 becomes "0007", 12345 stays whole. Event "user login"
    // then gives "<session id>_user_login_0007".
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    return sessionId() + "_" + traceName(eventName) + "_" + number;
}

DiagnosticTrace DiagnosticLogService::trace(std::string_view category, std::string_view eventName,
                                            const Json& context) {
    std::string id = newTraceId(eventName);
    // The start time is read before the "start" event is written, so the time spent logging that
    // event counts as elapsed.
    DiagnosticTrace made(*this, std::move(id), std::string(category), std::string(eventName), now(),
                         context.is_object() ? context : Json::object());
    event(category, eventName, DiagnosticLogLevel::info, "start", made.traceId(), made.context());
    return made;
}

void DiagnosticLogService::startSession() {
    // Read before locking, because now() takes the same mutex. The trace counter is left running
    // on purpose of uniqueness: sessions begun in the same second share an id, but their trace
    // numbers still differ.
    const QDateTime start = now();
    std::lock_guard lock(mutex_);
    sessionStart_ = start;
    memoryLines_.clear();
}

std::string DiagnosticLogService::sessionId() const {
    std::lock_guard lock(mutex_);
    return "diag_" + sessionStart_.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

QDateTime DiagnosticLogService::sessionStartedAt() const {
    std::lock_guard lock(mutex_);
    return sessionStart_;
}

std::vector<std::string> DiagnosticLogService::memoryLines() const {
    std::lock_guard lock(mutex_);
    // A copy, oldest line first, so the caller can read it while logging goes on.
    return {memoryLines_.begin(), memoryLines_.end()};
}

QFuture<void> DiagnosticLogService::cleanup() {
    return queueFileWork([](const QString& folder, const QDateTime& at) {
        diagnostic_files::cleanup(folder, diagnostic_files::fileToken(), at);
    });
}

// Memory is emptied at once, the folder when the queue reaches it. Appends queued earlier are
// written and then deleted; those queued later come after the deletion. A folder that does not
// exist counts as cleared.
QFuture<void> DiagnosticLogService::clear() {
    {
        std::lock_guard lock(mutex_);
        memoryLines_.clear();
    }
    return queueFileWork([](const QString& folder, const QDateTime&) { files::remove(folder, true); });
}

void DiagnosticLogService::flush() {
    // Blocks the caller. It must not run on the writer thread, for example from a console sink
    // told of a failed append, since it would wait for its own task.
    writer_->waitForDone();
}

int DiagnosticLogService::addSink(Sink sink) {
    std::lock_guard lock(mutex_);
    // Both kinds of sink draw from one counter starting at 1, so an id belongs to one list only,
    // and removing it from the other does nothing.
    const int id = nextSinkId_++;
    sinks_.emplace_back(id, std::move(sink));
    return id;
}

void DiagnosticLogService::removeSink(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [id](const auto& entry) { return entry.first == id; });
}

int DiagnosticLogService::addConsoleSink(ConsoleSink sink) {
    std::lock_guard lock(mutex_);
    const int id = nextSinkId_++;
    consoleSinks_.emplace_back(id, std::move(sink));
    return id;
}

void DiagnosticLogService::removeConsoleSink(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(consoleSinks_, [id](const auto& entry) { return entry.first == id; });
}

void DiagnosticLogService::setConsoleEcho(bool on) {
    std::lock_guard lock(mutex_);
    // Silences stdout only; console sinks still get each text.
    consoleEcho_ = on;
}

void DiagnosticLogService::setPersistence(bool on) {
    std::lock_guard lock(mutex_);
    // Affects lines added from now on. Appends already queued still run, and cleanup() and clear()
    // work on the files either way.
    persistence_ = on;
}

void DiagnosticLogService::setTraceCounterForTest(std::int64_t value) {
    std::lock_guard lock(mutex_);
    // The next trace id uses the number after this one: 41 leads to "0042".
    traceCounter_ = value;
}

}  // namespace tessarin
