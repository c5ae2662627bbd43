#pragma once

// The one HTTP client the application talks to the subscription panel with:
// base address + path, the stored login as "Authorization", 30-second
// limits, masked REQ/RES/ERR lines, and every answer as an ApiResponse.

#include "accel/api/api_response.h"
#include "common/scheduler.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tessarin {

class TracingAccessManager;

class ApiClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeout{30'000};
    // No panel answer is larger: ticket threads and notice lists stay far
    // below, and an endless one would otherwise take all memory.
    static constexpr qint64 kMaxAnswerBytes = qint64(16) << 20;

    struct Options {
        // Read for every request; the remote configuration's when empty.
        std::function<std::string()> baseUrl;
        // The Authorization value, read for every request; the stored
        // login's when empty.
        std::function<std::string()> authData;
        // Connect, send and receive limit: the longest quiet time of a call.
        std::chrono::milliseconds timeout = kTimeout;
        // A larger answer fails the moment it passes this many bytes.
        qint64 maxBytes = kMaxAnswerBytes;
        // Where the limits are timed; the UI loop's when null.
        Scheduler* scheduler = nullptr;
    };

    ApiClient();
    explicit ApiClient(Options options, QObject* parent = nullptr);
    ~ApiClient() override;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // The process-wide client, made on first use.
    static ApiClient& instance();

    // Every call completes with an ApiResponse, transport failures included.
    // A missing base address fails the future with ApiException before
    // anything is sent or logged.
    //
    // GET base+path; `params` (an object, or null) become query parameters.
    [[nodiscard]] QFuture<ApiResponse> get(const std::string& path, const ApiJson& params = nullptr);
    // POST with the object as JSON, keys in the object's order.
    [[nodiscard]] QFuture<ApiResponse> post(const std::string& path, const ApiJson& body);
    // POST as "application/x-www-form-urlencoded", fields in the object's order.
    [[nodiscard]] QFuture<ApiResponse> postFormUrlEncoded(const std::string& path, const ApiJson& body);

private:
    enum class Encoding { none, json, form };
    QFuture<ApiResponse> send(const char* method, const std::string& path, const ApiJson& params,
                              const ApiJson& body, Encoding encoding);

    Options options_;
    std::unique_ptr<TracingAccessManager> client_;
};

}  // namespace tessarin
