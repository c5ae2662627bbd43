#pragma once

// The common ground of the holders that show a list from the database: fed
// by a watched query, written optimistically (the state changes at once, the
// write runs afterwards, a failed write shows the store as it is now, read
// again, and goes to the error sink), told only when the list changes element
// by element.

#include "common/error_sink.h"
#include "common/indexing.h"
#include "database/database.h"
#include "providers/container/state_container.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin {

// Follows a database write that nobody awaits: when it fails, `rollback`
// runs and the error goes to the error sink; `settled` runs after either
// outcome. Both run on the UI loop, always in a later turn than the call
// that started the write, and only while the holder that started it is
// mounted. The application object is the context, as it outlives every
// container.
template <typename W>
void followWrite(Ref& ref, QFuture<W> write, std::function<void()> rollback, std::function<void()> settled = {}) {
    auto finish = [token = ref.mountToken(), rollback = std::move(rollback), settled = std::move(settled)](
                      std::exception_ptr error) {
        if (error && token.mounted()) guarded("rollback", rollback);
        if (token.mounted() && settled) guarded("write settled", settled);
        if (error) ErrorSink::report(error, "database write");
    };
    write.then(QCoreApplication::instance(), [finish = std::move(finish)](QFuture<W> done) {
        std::exception_ptr error;
        try {
            done.waitForFinished();
        } catch (...) {
            error = std::current_exception();
        }
        // A write that finished before the continuation was attached would
        // otherwise roll back inside the operation that started it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [finish, error] { finish(error); }, Qt::QueuedConnection);
    });
}

// Passes a write's result on and tells `outcome` how it ended. A future
// takes one continuation, which the holder's own follow-up needs, so a
// caller awaiting the write hears it through this step on the way.
template <typename W>
QFuture<W> tellingOutcome(QFuture<W> write, std::shared_ptr<QPromise<void>> outcome) {
    return write.then([outcome = std::move(outcome)](QFuture<W> done) {
        try {
            W result = done.result();
            outcome->finish();
            return result;
        } catch (...) {
            outcome->setException(std::current_exception());
            outcome->finish();
            throw;
        }
    });
}

// Starts `write` through `apply` (the holder's optimistic change, which
// takes the write's own result for its roll-back) and gives the future that
// tells the caller how the write ended.
template <typename W, typename Apply>
QFuture<void> startTellingOutcome(Apply apply, std::function<QFuture<W>()> write) {
    auto outcome = std::make_shared<QPromise<void>>();
    outcome->start();
    apply(std::function<QFuture<W>()>([write = std::move(write), outcome] { return tellingOutcome(write(), outcome); }));
    return outcome->future();
}

// The outcome of a write whose result nobody reads.
template <typename W>
QFuture<void> discardResult(QFuture<W> write) {
    return write.then([](const W&) {});
}

// A holder fed by a watched query: loading until the first result, then
// data; an error keeps what it had.
template <typename T>
class DatabaseValue : public AsyncNotifierMixin<T> {
protected:
    // Starts the watched query; call from build() and return loading.
    void feed(Query<T> query) {
        query_ = query;
        auto& container = this->ref().container();
        auto watch = std::make_shared<Watch>(database().watch<T>(
            std::move(query), &container, [this](const T& stored) { onStored(stored); },
            [this](std::exception_ptr error) {
                this->setState(AsyncValue<T>::error(error, {}, this->state().value()));
            }));
        this->ref().onDispose([watch] { watch->cancel(); });
    }

    virtual void onStored(const T& stored) { this->setValue(stored); }

    // The query run once more, behind every statement already queued.
    [[nodiscard]] QFuture<T> readFresh() const { return database().get(query_); }

private:
    Query<T> query_;
};

template <typename T>
class DatabaseList : public DatabaseValue<std::vector<T>> {
public:
    using List = std::vector<T>;

    // Loading and error states count by the list they still carry.
    [[nodiscard]] bool updateShouldNotify(const AsyncValue<List>& previous,
                                          const AsyncValue<List>& next) const override {
        return previous.value() != next.value();
    }

    // The current list; empty while there is none.
    [[nodiscard]] List list() const { return this->valueOr({}); }

protected:
    // Shows `next` now, then starts the write. When the write fails, the list
    // is read again from the store and the error goes to the error sink. The
    // list this write began from is not put back: writes that succeeded since
    // would vanish from the view with it.
    template <typename W>
    void writeOptimistic(List next, const std::function<QFuture<W>()>& startWrite) {
        this->setValue(std::move(next));
        guardWrite(startWrite());
    }

    template <typename W>
    void guardWrite(QFuture<W> write) {
        ++writesInFlight_;
        followWrite(
            this->ref(), std::move(write), [this] { restoreFromStore(); },
            [this] {
                if (--writesInFlight_ == 0) onWritesSettled();
            });
    }

    void restoreFromStore() {
        const MountToken token = this->ref().mountToken();
        this->readFresh().then(QCoreApplication::instance(), [this, token](QFuture<List> done) {
            if (!token.mounted()) return;
            try {
                this->onStored(done.result());
            } catch (...) {
                ErrorSink::report(std::current_exception(), "database read");
            }
        });
    }

    // Writes started by this holder that have not finished yet. A query
    // result that arrives while one is running may predate it.
    [[nodiscard]] int writesInFlight() const { return writesInFlight_; }
    virtual void onWritesSettled() {}

private:
    int writesInFlight_ = 0;
};

// A database list whose items carry an `id` and an `order` key and can be
// moved by dragging. A move whose key cannot be made yet (the neighbours'
// keys still show an earlier move that is not stored) waits in a queue; once
// this holder's writes are done, the keys are made from a fresh read.
template <typename T>
class OrderedDatabaseList : public DatabaseList<T> {
public:
    using List = std::vector<T>;

    // `newIndex` counts positions before the item is taken out.
    void order(int oldIndex, int newIndex) {
        List current = this->list();
        if (oldIndex < 0 || oldIndex >= static_cast<int>(current.size()) || newIndex < 0 ||
            newIndex > static_cast<int>(current.size()))
            return;
        List moved = current;
        T item = moved[static_cast<std::size_t>(oldIndex)];
        moved.erase(moved.begin() + oldIndex);
        const int position = oldIndex < newIndex ? newIndex - 1 : newIndex;
        moved.insert(moved.begin() + position, item);
        const PendingMove move{item.id, neighbourId(moved, position - 1), neighbourId(moved, position + 1)};
        auto key = pending_.empty() ? keyAt(moved, position) : std::nullopt;
        this->setValue(moved);
        if (!key) {
            pending_.push_back(move);
            if (this->writesInFlight() == 0) resolveSoon();
            return;
        }
        this->guardWrite(writeOrder(*key, item));
    }

protected:
    virtual QFuture<void> writeOrder(const std::string& key, const T& item) = 0;

    // While moves wait, a result is shown with them applied.
    void onStored(const List& stored) override {
        List list = stored;
        for (const auto& move : pending_) place(list, move);
        this->setValue(std::move(list));
    }

    void onWritesSettled() override {
        if (!pending_.empty()) resolveSoon();
    }

private:
    struct PendingMove {
        std::int64_t id;
        std::optional<std::int64_t> before;
        std::optional<std::int64_t> after;
    };

    void resolveSoon() {
        if (resolving_) return;
        resolving_ = true;
        const MountToken token = this->ref().mountToken();
        this->readFresh().then(QCoreApplication::instance(), [this, token](QFuture<List> done) {
            if (!token.mounted()) return;
            resolving_ = false;
            List stored;
            try {
                stored = done.result();
            } catch (...) {
                ErrorSink::report(std::current_exception(), "database read");
                return;
            }
            // A write started since the read: its end reads again.
            if (this->writesInFlight() == 0) resolve(stored);
        });
    }

    // Makes the waiting moves' keys from the stored ones, in order; a move
    // whose key still cannot be made waits with those after it.
    void resolve(const List& stored) {
        List list = stored;
        std::deque<PendingMove> waiting;
        for (const auto& move : pending_) {
            auto position = place(list, move);
            if (!position) continue;  // the item is gone
            auto key = waiting.empty() ? keyAt(list, *position) : std::nullopt;
            if (!key) {
                waiting.push_back(move);
                continue;
            }
            T& item = list[static_cast<std::size_t>(*position)];
            item.order = *key;
            this->guardWrite(writeOrder(*key, item));
        }
        pending_ = std::move(waiting);
        this->setValue(std::move(list));
    }

    static std::optional<std::int64_t> neighbourId(const List& list, int index) {
        if (index < 0 || index >= static_cast<int>(list.size())) return std::nullopt;
        return list[static_cast<std::size_t>(index)].id;
    }
    static std::optional<std::string> keyOf(const List& list, int index) {
        if (index < 0 || index >= static_cast<int>(list.size())) return std::nullopt;
        const auto& order = list[static_cast<std::size_t>(index)].order;
        if (!order || order->empty()) return std::nullopt;
        return order;
    }
    // A key strictly between the neighbours of `position`, or none when
    // their keys are not in order.
    static std::optional<std::string> keyAt(const List& list, int position) {
        try {
            return Indexing::generateKeyBetween(keyOf(list, position - 1), keyOf(list, position + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Moves the item next to the neighbours it was dropped between.
    static std::optional<int> place(List& list, const PendingMove& move) {
        auto byId = [&](std::int64_t id) {
            return std::find_if(list.begin(), list.end(), [id](const T& t) { return t.id == id; });
        };
        auto it = byId(move.id);
        if (it == list.end()) return std::nullopt;
        T item = *it;
        list.erase(it);
        auto target = list.end();
        if (move.before && (target = byId(*move.before)) != list.end()) {
            ++target;
        } else if (move.after) {
            target = byId(*move.after);
        }
        const auto position = static_cast<int>(target - list.begin());
        list.insert(list.begin() + position, item);
        return position;
    }

    std::deque<PendingMove> pending_;
    bool resolving_ = false;
};

}  // namespace tessarin
