#include "common/diagnostic_log.h"

#include "common/utils.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <typeinfo>

namespace tessarin {

Json DiagnosticRecord::toJson() const {
    Json out = Json::object();
    out["time"] = time;
    out["level"] = std::string(enumName(level));
    out["category"] = category;
    out["event"] = event;
    if (!stage.empty()) out["stage"] = stage;
    if (!traceId.empty()) out["traceId"] = traceId;
    if (!message.empty()) out["message"] = message;
    if (!fields.empty()) out["fields"] = fields;
    return out;
}

DiagnosticLogService& DiagnosticLogService::instance() {
    static DiagnosticLogService service;
    return service;
}

bool DiagnosticLogService::isSecretKey(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::string_view markers[] = {"password", "passwd", "secret", "token",  "cookie",
                                                   "authorization", "auth_data", "apikey", "api_key", "privatekey"};
    return std::any_of(std::begin(markers), std::end(markers),
                       [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

Json DiagnosticLogService::maskSecrets(const Json& fields) {
    if (fields.is_object()) {
        Json out = Json::object();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            out[it.key()] = isSecretKey(it.key()) ? Json("***") : maskSecrets(it.value());
        }
        return out;
    }
    if (fields.is_array()) {
        Json out = Json::array();
        for (const auto& item : fields) out.push_back(maskSecrets(item));
        return out;
    }
    return fields;
}

std::string DiagnosticLogService::newTraceId() {
    return utils::id();
}

void DiagnosticLogService::write(DiagnosticRecord record) {
    try {
        record.time = QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                          .toString(Qt::ISODateWithMs)
                          .toStdString();
        record.fields = maskSecrets(record.fields);
        std::vector<Sink> sinks;
        {
            std::lock_guard lock(mutex_);
            if (consoleEcho_) {
                const auto line = "[DIAG] " + record.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
                std::fprintf(stdout, "%s\n", line.c_str());
            }
            for (const auto& [id, sink] : sinks_) sinks.push_back(sink);
        }
        for (const auto& sink : sinks) sink(record);
    } catch (...) {
        // A diagnostic line is never worth failing the caller.
    }
}

void DiagnosticLogService::event(std::string_view category, std::string_view eventName, LogLevel level,
                                 std::string_view stage, std::string_view traceId, Json fields) {
    DiagnosticRecord record;
    record.level = level;
    record.category = category;
    record.event = eventName;
    record.stage = stage;
    record.traceId = traceId;
    record.fields = std::move(fields);
    write(std::move(record));
}

void DiagnosticLogService::exception(std::string_view category, std::string_view eventName,
                                     std::string_view errorType, std::string_view error, std::string_view stackTrace,
                                     std::string_view stage, std::string_view traceId, Json fields) {
    if (!fields.is_object()) fields = Json::object();
    fields["errorType"] = std::string(errorType);
    fields["error"] = std::string(error);
    fields["stackTrace"] = std::string(stackTrace);
    event(category, eventName, LogLevel::error, stage, traceId, std::move(fields));
}

void DiagnosticLogService::exception(std::string_view category, std::string_view eventName,
                                     const std::exception_ptr& error, std::string_view stage,
                                     std::string_view traceId, Json fields) {
    std::string type = "unknown";
    std::string text = "unknown error";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        type = typeid(e).name();
        text = e.what();
    } catch (...) {
    }
    exception(category, eventName, type, text, {}, stage, traceId, std::move(fields));
}

void DiagnosticLogService::info(std::string_view category, std::string_view message) {
    DiagnosticRecord record;
    record.category = category;
    record.event = "message";
    record.message = message;
    write(std::move(record));
}

void DiagnosticLogService::error(std::string_view category, std::string_view message) {
    DiagnosticRecord record;
    record.level = LogLevel::error;
    record.category = category;
    record.event = "message";
    record.message = message;
    write(std::move(record));
}

int DiagnosticLogService::addSink(Sink sink) {
    std::lock_guard lock(mutex_);
    const int id = nextSinkId_++;
    sinks_.emplace_back(id, std::move(sink));
    return id;
}

void DiagnosticLogService::removeSink(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [id](const auto& entry) { return entry.first == id; });
}

void DiagnosticLogService::setConsoleEcho(bool on) {
    std::lock_guard lock(mutex_);
    consoleEcho_ = on;
}

}  // namespace tessarin
