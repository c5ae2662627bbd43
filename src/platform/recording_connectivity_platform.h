#pragma once

// A connectivity platform that the test drives: it reports the lists it is
// told to and answers each SSID question when the test says so, so answers
// can arrive late and out of order.

#include "platform/connectivity_platform.h"

#include <QPromise>

#include <deque>
#include <memory>
#include <stdexcept>

namespace tessarin {

class RecordingConnectivityPlatform final : public ConnectivityPlatform {
public:
    void subscribe(Listener listener) override {
        listener_ = std::move(listener);
        ++subscribeCount;
    }
    void unsubscribe() override {
        listener_ = nullptr;
        ++unsubscribeCount;
    }
    QFuture<std::optional<std::string>> wifiSsid() override {
        auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
        promise->start();
        pending_.push_back(promise);
        return promise->future();
    }

    [[nodiscard]] bool subscribed() const { return static_cast<bool>(listener_); }
    // Reports a list as the platform would; nothing when nobody listens.
    void report(const ConnectionKinds& kinds) {
        if (listener_) listener_(kinds);
    }
    [[nodiscard]] std::size_t pendingSsidQuestions() const { return pending_.size(); }
    // Answers the oldest (or, with `newest`, the latest) open question.
    void answerSsid(std::optional<std::string> ssid, bool newest = false) {
        auto promise = take(newest);
        promise->addResult(std::move(ssid));
        promise->finish();
    }
    void failSsid(const std::string& message) {
        auto promise = take(false);
        promise->setException(std::make_exception_ptr(std::runtime_error(message)));
        promise->finish();
    }

    int subscribeCount = 0;
    int unsubscribeCount = 0;

private:
    std::shared_ptr<QPromise<std::optional<std::string>>> take(bool newest) {
        if (pending_.empty()) throw std::logic_error("no SSID question is open");
        auto promise = newest ? pending_.back() : pending_.front();
        if (newest) pending_.pop_back(); else pending_.pop_front();
        return promise;
    }

    Listener listener_;
    std::deque<std::shared_ptr<QPromise<std::optional<std::string>>>> pending_;
};

}  // namespace tessarin
