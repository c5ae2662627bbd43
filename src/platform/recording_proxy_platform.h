/*
 * Stands in for the system proxy by storing each start or stop as a Call and handing back a future
 * that stays open. answer and fail then settle the open calls in the order they were made, starts
 * and stops alike. The list of calls keeps its entries after they are settled, while the queue of
 * promises shrinks.
 */
#pragma once

#include "platform/proxy_platform.h"

#include <QPromise>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tessarin {

// Test double of the system proxy: records each call and leaves it pending
// until the test answers it, oldest first.
class RecordingProxyPlatform final : public ProxyPlatform {
public:
    struct Call {
        QString method;  // "StartProxy" or "StopProxy"
        int port = 0;
        QStringList bypassDomain;
        bool operator==(const Call&) const = default;
    };

    QFuture<ProxyAnswer> startProxy(int port, const QStringList& bypassDomain) override {
        return record({QStringLiteral("StartProxy"), port, bypassDomain});
    }
    QFuture<ProxyAnswer> stopProxy() override { return record({QStringLiteral("StopProxy"), 0, {}}); }

    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    // Two starts and one answer leave calls() with 2 entries and this at 1.
    [[nodiscard]] std::size_t pending() const { return pending_.size(); }

    // Answers the oldest pending call.
    void answer(ProxyAnswer value) {
        auto promise = take();
        promise->addResult(value);
        promise->finish();
    }
    void fail(const std::string& error) {
        auto promise = take();
        promise->setException(std::make_exception_ptr(std::runtime_error(error)));
        promise->finish();
    }

private:
    QFuture<ProxyAnswer> record(Call call) {
        calls_.push_back(std::move(call));
        auto promise = std::make_shared<QPromise<ProxyAnswer>>();
        promise->start();
        // The queue keeps the promise alive; one destroyed unfinished would cancel its future.
        pending_.push_back(promise);
        return promise->future();
    }
    std::shared_ptr<QPromise<ProxyAnswer>> take() {
        // A test that settles more calls than were made stops here instead of reading an empty
        // queue.
        if (pending_.empty()) throw std::logic_error("no pending proxy call");
        auto promise = pending_.front();
        pending_.pop_front();
        return promise;
    }

    std::vector<Call> calls_;
    std::deque<std::shared_ptr<QPromise<ProxyAnswer>>> pending_;
};

}  // namespace tessarin
