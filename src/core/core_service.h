#pragma once

#include "common/scheduler.h"
#include "core/ipc_core_transport.h"
#include "core/one_shot.h"
#include "models/app_records.h"
#include "models/core_messages.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tessarin {

// Where replies with the empty id (events) go.
class CoreEventSink {
public:
    virtual ~CoreEventSink() = default;
    virtual void sendEvent(const CoreEvent& event) = 0;
};

// The time limits of the bridge; tests shorten them.
struct CoreServiceLimits {
    std::chrono::milliseconds readyWait{10'000};    // for the pipe server to listen
    std::chrono::milliseconds connectWait{10'000};  // for the core before a call is sent
    std::chrono::milliseconds callLimit{180'000};   // for a reply when the call names none
    std::chrono::milliseconds cleanupDelay{300};    // after a call's limit, its entry goes
    std::size_t workerDecodeLength = 51'200;        // texts this long are decoded on a worker
};

// The one owner of the connection to the core: turns operations into
// requests, pairs replies by id under time limits and hands events on. Lives
// on the UI thread; nothing here blocks it.
class CoreService final : public QObject {
    Q_OBJECT
public:
    // The reply, or nothing when none came in time or the service shut down.
    using Reply = std::optional<ActionResult>;
    using ReplyCallback = std::function<void(Reply)>;

    CoreService(IpcLib& lib, QString pipeName, CoreEventSink& events, Scheduler& scheduler,
                CoreServiceLimits limits = {}, QObject* parent = nullptr);
    ~CoreService() override;
    CoreService(const CoreService&) = delete;
    CoreService& operator=(const CoreService&) = delete;

    [[nodiscard]] IPCCoreTransport& transport() { return transport_; }
    [[nodiscard]] const CoreServiceLimits& limits() const { return limits_; }

    // The transport's connected signal.
    [[nodiscard]] QFuture<void> completer() { return transport_.connectedSignal()->future(); }

    // Sends the request once the core is connected (without a bound) and
    // waits up to `timeout` (the call limit when absent) for its reply. A
    // request that was not sent before the caller got its empty answer is
    // never sent.
    QFuture<Reply> invoke(ActionMethod method, Json data = nullptr,
                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void invoke(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                ReplyCallback done);

    // As invoke, after waiting up to the connect limit for the core; gives
    // nothing and sends nothing when it does not connect in time.
    QFuture<Reply> invokeWhenConnected(ActionMethod method, Json data = nullptr,
                                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void invokeWhenConnected(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                             ReplyCallback done);

    // As invokeWhenConnected, for a caller that reads the answer's data from
    // its text in one pass: the reply carries `dataText` and a null `data`.
    void invokeWhenConnectedAsText(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                                   ReplyCallback done);

    // The reply's data for the calls that take it unchanged (all but "getConfig").
    QFuture<std::optional<Json>> call(ActionMethod method, Json data = nullptr,
                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Delivers a reply: events to the event sink, call replies to their
    // waiting call (moved, never copied). Throws when an event's data is not
    // an event object.
    void handleResult(ActionResult result);
    // One message from the pipe: checked, decoded and delivered; a bad one is
    // logged and dropped. Messages are delivered in the order they arrived,
    // also when a long one is still being decoded on a worker.
    void handleMessage(const QByteArray& payload);

    // Every waiting call gets its empty answer now (shutdown); entries stay
    // until their own clean-up.
    void clearCompleter();

    // Completed when the core goes away; the lifecycle renews it per shutdown.
    [[nodiscard]] std::shared_ptr<OneShotSignal> shutdownSignal() const { return shutdown_; }
    void renewShutdownSignal();

    [[nodiscard]] std::size_t pendingCount() const { return pending_.size(); }
    [[nodiscard]] std::uint64_t workerDecodeCount() const { return workerDecodes_; }

    // "<method>#<microseconds><8 letters>".
    static std::string makeId(ActionMethod method);

    // The reply as a Result, as "getConfig" reads it: code error gives the
    // data's text form (a text unchanged, null as "null") as the message.
    static Result<Json> toResult(const ActionResult& reply);

private:
    struct Pending {
        ReplyCallback done;
        bool asText = false;
        bool completed = false;
        std::shared_ptr<OneShotSignal> sendSignal;  // set while the request waits to be sent
        OneShotSignal::WaiterId sendWaiter = 0;
        Scheduler::TimerId timer = 0;
    };

    void initServer();
    void invokeWith(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                    ReplyCallback done, bool asText);
    void invokeWhenConnectedWith(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                                 ReplyCallback done, bool asText);
    void sendMessage(const std::string& id, std::string text);
    void onLimit(const std::string& id);
    void complete(Pending& entry, Reply reply);
public:
    // A message from the pipe as the decode left it: the reply, or the log
    // line of why there is none. Move-only, so nothing copies it by mistake.
    struct Decoded {
        std::optional<ActionResult> result;
        std::string error;
        std::size_t bytes = 0;
        Decoded() = default;
        Decoded(Decoded&&) noexcept = default;
        Decoded& operator=(Decoded&&) noexcept = default;
        Decoded(const Decoded&) = delete;
        Decoded& operator=(const Decoded&) = delete;
    };
    // The whole decode of one payload: UTF-8 check, trim, parse, record.
    // Safe on any thread; never throws.
    static Decoded decode(const QByteArray& payload);

private:
    // Arrival slots: a decoded message waits until every earlier one is done.
    struct Inbound {
        bool decoded = false;
        Decoded message;
    };
    [[nodiscard]] bool decodesOnWorker(const QByteArray& payload) const;
    QCoro::Task<void> settleDecoded(std::uint64_t sequence, QFuture<std::shared_ptr<Decoded>> decoded);
    void settleInbound(std::uint64_t sequence, Decoded message);
    void flushInbound();
    // Frees a large answer nobody waits for off the UI thread.
    void discard(ActionResult result, std::size_t bytes) const;

    IPCCoreTransport transport_;
    std::shared_ptr<OneShotSignal> shutdown_;
    std::unordered_map<std::string, Pending> pending_;
    CoreEventSink& events_;
    Scheduler& scheduler_;
    CoreServiceLimits limits_;
    Scheduler::TimerId readyTimer_ = 0;
    std::unordered_map<std::uint64_t, Scheduler::TimerId> connectWaits_;
    std::uint64_t nextConnectWait_ = 1;
    std::uint64_t workerDecodes_ = 0;
    std::deque<Inbound> inbound_;
    std::uint64_t inboundBase_ = 0;  // the sequence number of inbound_.front()
    bool flushing_ = false;
    bool closing_ = false;
};

// The process-wide service on the IPC layer, the run's pipe name and the
// event manager; made on first use, on the UI thread.
CoreService& coreService();

}  // namespace tessarin
