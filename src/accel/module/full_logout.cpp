/*
 * Runs the logout clean-up as one coroutine over the ports, logging each failure instead of
 * passing it on. The proxy stop is waited for with a limit, then the traffic figures are reset,
 * the profiles are deleted and the run-time state is cleared last. Each coroutine holds a
 * LifetimeGuard on this object and awaits through it, since the object may go away while a wait is
 * pending.
 */
#include "accel/module/full_logout.h"

#include "accel/module/accel_module.h"
#include "common/async_flow.h"
#include "common/error_sink.h"
#include "providers/actions/async_chain.h"

#include <QFile>

#include <memory>

namespace tessarin {

FullLogout::FullLogout(Ports ports, Scheduler& scheduler, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), scheduler_(scheduler) {}

void FullLogout::step(const char* failure, const std::function<void()>& work) {
    try {
        // For the synchronous ports: anything thrown ends here as a warning that starts with the
        // given text, so the next step still runs.
        work();
    } catch (...) {
        ports_.log(LogLevel::warning, failure + ErrorSink::describe(std::current_exception()));
    }
}

QFuture<void> FullLogout::run() {
    return asFuture(runFlow());
}

QCoro::Task<void> FullLogout::runFlow() {
    const LifetimeGuard alive(this);
    ports_.log(LogLevel::info, "[Logout] 开始退出登录流程");
    QFuture<void> stop = guardedStart([this] { return ports_.stop(); });
    // The stop's own failure is read when it ends; the wait only bounds it.
    detach(logStopFailure(stop), "FullLogout.stop");
    const bool ended = co_await alive(boundedWait(stop, scheduler_, kStopLimit));
    // A stop that failed in time also counts as ended, so this line tells of the timeout alone;
    // the failure itself is logged by logStopFailure.
    if (!ended) ports_.log(LogLevel::warning, "[Logout] 停止连接失败: timed out after 3 s");
    step("[Logout] 重置流量失败: ", [this] { ports_.resetTraffic(); });
    step("[Logout] 清除流量失败: ", [this] { ports_.clearTraffic(); });
    co_await alive(deleteProfiles());
    step("[Logout] 清除状态失败: ", [this] { ports_.clearRuntime(); });
    ports_.log(LogLevel::info, "[Logout] 退出登录完成");
}

QCoro::Task<void> FullLogout::logStopFailure(QFuture<void> stop) {
    const LifetimeGuard alive(this);
    co_await alive(settled(stop));
    try {
        // The future has already ended here, so this does not block; it only rethrows the stored
        // error.
        stop.waitForFinished();
    } catch (...) {
        ports_.log(LogLevel::warning, "[Logout] 停止连接失败: " + ErrorSink::describe(std::current_exception()));
    }
}

// Each file goes only once its row is gone, so a row the database restores
// keeps its file. The rows are deleted together.
QCoro::Task<void> FullLogout::deleteProfiles() {
    const LifetimeGuard alive(this);
    std::vector<Profile> list;
    // If reading fails the list stays empty and no profile is deleted, but the flow goes on.
    step("[Logout] 读取配置失败: ", [&] { list = ports_.profiles(); });
    std::vector<QCoro::Task<void>> rows;
    rows.reserve(list.size());
    for (const Profile& profile : list) {
        const std::int64_t id = profile.id;
        // All deletions are started in this loop before the first is awaited below, so one slow
        // row does not hold back the start of the others. The id is copied because the task
        // outlives the loop variable.
        rows.push_back(removeFileAfter(id, guardedStart([&] { return ports_.deleteRow(id); })));
    }
    for (auto& row : rows) co_await alive(std::move(row));
}

QCoro::Task<void> FullLogout::removeFileAfter(std::int64_t id, QFuture<void> deleted) {
    const LifetimeGuard alive(this);
    try {
        // A failed row deletion throws here and so skips the file removal below.
        co_await alive(deleted);
        const QString path = ports_.profilePath(id);
        QFile file(path);
        // A file that does not exist is no failure; only one that is there and cannot be removed
        // is reported.
        if (file.exists() && !file.remove())
            throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
    } catch (const FlowCancelled&) {
        // A cancelled delete may have left its row: the file stays with it.
        if (!alive.alive()) throw;
    } catch (...) {
        ports_.log(LogLevel::warning, "[Logout] 删除配置文件失败: " + ErrorSink::describe(std::current_exception()));
    }
}

}  // namespace tessarin
