#pragma once

// The plan usage of the current login: one shared fetch at a time, and an
// answer kept only while it belongs to the login stored now. UI thread only.

#include "accel/api/api_response.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <qcoro6/qcoro/qcorofwd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace tessarin {

class ApiClient;

class SubscribeUsage final : public QObject {
    Q_OBJECT
public:
    // `client` null: the process-wide panel client.
    explicit SubscribeUsage(ApiClient* client = nullptr, QObject* parent = nullptr);
    ~SubscribeUsage() override;

    static SubscribeUsage& instance();

    // Starts a fetch for the current login or joins the one in flight; the
    // future finishes when that fetch has ended. Done at once without a
    // login. Never fails.
    QFuture<void> refresh();
    // The report while it belongs to the stored login, else none.
    [[nodiscard]] std::optional<ApiJson> data() const;
    // The same report read in place, else null; good until the next change.
    // Its texts (the plan's name) can run to megabytes.
    [[nodiscard]] const ApiJson* report() const;
    [[nodiscard]] std::optional<QDateTime> updatedAt() const;
    // "transfer_enable" - "u" - "d" when all three are numbers.
    [[nodiscard]] std::optional<std::int64_t> remainingBytes() const;
    [[nodiscard]] bool isExhausted() const;
    // Drops the report and the fetch in flight (its answer is then ignored).
    void clear();

    // A fetch of the current generation is running.
    [[nodiscard]] bool fetching() const { return inFlight_ != nullptr; }
    // Tests: how many fetches have been started.
    [[nodiscard]] int fetchesStarted() const { return fetchesStarted_; }

signals:
    // After every stored report and every clear.
    void changed();

private:
    struct Flight;
    QCoro::Task<void> fetchFlow(std::shared_ptr<Flight> flight, std::string auth, QFuture<ApiResponse> fetch);
    void finishFlight(const std::shared_ptr<Flight>& flight);

    ApiClient* client_;
    std::optional<ApiJson> report_;
    std::optional<QDateTime> storedAt_;
    std::optional<std::string> reportOwner_;
    std::optional<std::string> inFlightOwner_;
    std::shared_ptr<Flight> inFlight_;
    std::int64_t generation_ = 0;
    int fetchesStarted_ = 0;
};

}  // namespace tessarin
