/*
 * Fetches the plan usage of the stored login and keeps the last answer tagged with the login it
 * was fetched for. refresh() joins the running flight or starts a new one under a higher
 * generation_; fetchFlow() awaits the answer, stores it only while generation and login still
 * match, and finishFlight() then releases the waiters. Readers go through report(), which compares
 * the tag with the login stored now, so a changed login hides an old report even without clear().
 * The members carry no lock, so calls must stay on one thread.
 */
#include "accel/usage/subscribe_usage.h"

#include "accel/api/api_client.h"
#include "accel/api/console_line.h"
#include "accel/auth/auth_service.h"
#include "common/async_flow.h"
#include "common/error_sink.h"

#include <QPromise>

#include <cmath>

namespace tessarin {
namespace {

std::string storedAuth() { return AuthService::authData().value_or(""); }


}  // namespace

// One fetch; every caller that joins it gets a future of its own (a Qt
// future takes one continuation), all finished together.
struct SubscribeUsage::Flight {
    std::int64_t generation = 0;
    std::vector<std::shared_ptr<QPromise<void>>> waiters;

    QFuture<void> join() {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        waiters.push_back(promise);
        return promise->future();
    }
    void finish() {
        // Moved out first, so a continuation that joins again cannot change the list being walked,
        // and a second finish() has nobody left to release.
        auto done = std::move(waiters);
        for (const auto& promise : done) promise->finish();
    }
};

SubscribeUsage::SubscribeUsage(ApiClient* client, QObject* parent) : QObject(parent), client_(client) {}

SubscribeUsage::~SubscribeUsage() {
    // Releases the callers now; when the flow ends later, its own finish() on this flight finds
    // the list empty.
    if (inFlight_) inFlight_->finish();
}

SubscribeUsage& SubscribeUsage::instance() {
    static SubscribeUsage* usage = new SubscribeUsage;  // lives for the whole run
    return *usage;
}

QFuture<void> SubscribeUsage::refresh() {
    const std::string auth = storedAuth();
    if (auth.empty()) return QtFuture::makeReadyFuture();
    if (inFlight_ && inFlightOwner_ == auth) return inFlight_->join();

    // A flight of another login still releases its own callers when it
    // ends; its answer is dropped by the generation check.
    inFlightOwner_ = auth;
    // With generation 4 in flight for one login, a refresh for another makes it 5; the older
    // answer still carries 4 and fails the check in fetchFlow().
    const std::int64_t generation = ++generation_;
    auto flight = std::make_shared<Flight>();
    flight->generation = generation;
    inFlight_ = flight;
    ++fetchesStarted_;
    // Joined before the flow starts: a fetch that is already done could run it to its end at once,
    // and a waiter added after finish() would never be released.
    QFuture<void> joined = flight->join();

    QFuture<ApiResponse> fetch;
    try {
        fetch = (client_ ? *client_ : ApiClient::instance()).get("/user/getSubscribe");
    } catch (...) {
        // A throw becomes a failed future and so takes the flow's normal error path; escaping
        // here, it would leave inFlight_ set and later callers joining a flight that never ends.
        fetch = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    detach(fetchFlow(flight, auth, std::move(fetch)), "SubscribeUsage.refresh");
    return joined;
}

QCoro::Task<void> SubscribeUsage::fetchFlow(std::shared_ptr<Flight> flight, std::string auth,
                                            QFuture<ApiResponse> fetch) {
    const LifetimeGuard alive(this);
    try {
        // Taken from the future, not copied: a panel's texts in it (the plan's
        // name) can run to megabytes.
        co_await alive(settled(fetch));
        throwIfCancelled(fetch);
        ApiResponse response = fetch.takeResult();
        // Both checks are needed: the generation catches clear() and newer fetches, the login
        // comparison catches a login that changed without either.
        if (flight->generation == generation_ && storedAuth() == auth && response.success &&
            response.data.is_object()) {
            reportOwner_ = auth;
            report_ = std::move(response.data);
            storedAt_ = QDateTime::currentDateTime();
            // Emitted before finishFlight(), so a directly connected slot still sees fetching() as
            // true, and its refresh() joins this flight.
            emit changed();
        }
    } catch (const FlowCancelled&) {
        // A cancelled fetch or a destroyed owner still releases its callers.
        if (alive.alive()) finishFlight(flight);
        else flight->finish();
        throw;
    } catch (const std::exception& error) {
        consoleLine(std::string("[SubscribeUsage] 刷新套餐用量失败: ") + error.what());
    } catch (...) {
        consoleLine("[SubscribeUsage] 刷新套餐用量失败: " + ErrorSink::describe(std::current_exception()));
    }
    finishFlight(flight);
}

void SubscribeUsage::finishFlight(const std::shared_ptr<Flight>& flight) {
    // An outdated flight must not reset the slot, which may already hold its successor; it only
    // releases its own callers.
    if (inFlight_ == flight && flight->generation == generation_) {
        inFlight_.reset();
        inFlightOwner_.reset();
    }
    flight->finish();
}

const ApiJson* SubscribeUsage::report() const {
    if (!report_ || !reportOwner_ || *reportOwner_ != storedAuth()) return nullptr;
    return &*report_;
}

std::optional<ApiJson> SubscribeUsage::data() const {
    if (const ApiJson* stored = report()) return *stored;
    return std::nullopt;
}

std::optional<QDateTime> SubscribeUsage::updatedAt() const {
    if (!report()) return std::nullopt;
    return storedAt_;
}

std::optional<std::int64_t> SubscribeUsage::remainingBytes() const {
    const ApiJson* stored = report();
    if (!stored) return std::nullopt;
    double figures[3];
    const char* keys[3] = {"transfer_enable", "u", "d"};
    for (int i = 0; i < 3; ++i) {
        const auto it = stored->find(keys[i]);
        if (it == stored->end() || !it->is_number()) return std::nullopt;
        figures[i] = it->get<double>();
    }
    const double remaining = std::trunc(figures[0] - figures[1] - figures[2]);
    // 9.2e18 lies just below the int64 limit of about 9.22e18; casting a larger double would be
    // undefined. Negative results pass: 100 - 30 - 80 gives -10.
    if (!std::isfinite(remaining) || std::fabs(remaining) > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(remaining);
}

bool SubscribeUsage::isExhausted() const {
    const ApiJson* stored = report();
    if (!stored) return false;
    const auto allowed = stored->find("transfer_enable");
    if (allowed == stored->end() || !allowed->is_number() || !(allowed->get<double>() > 0)) return false;
    // Figures that give no remainder count as 1 byte left, hence not exhausted. With 100 allowed,
    // 40 up and 60 down the remainder is 0, which is exhausted.
    return remainingBytes().value_or(1) < 1;
}

void SubscribeUsage::clear() {
    // Makes the running flow's answer stale; the flow holds its own reference to the flight, so
    // resetting inFlight_ below does not lose the waiters.
    ++generation_;
    report_.reset();
    storedAt_.reset();
    reportOwner_.reset();
    inFlightOwner_.reset();
    // Its callers are released when it ends; its answer is dropped.
    inFlight_.reset();
    emit changed();
}

}  // namespace tessarin
