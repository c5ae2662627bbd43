#include "accel/module/full_logout.h"

#include "accel/module/accel_module.h"
#include "common/error_sink.h"
#include "providers/actions/async_chain.h"

#include <QFile>
#include <QPromise>

#include <memory>

namespace tessarin {

FullLogout::FullLogout(Ports ports, Scheduler& scheduler, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), scheduler_(scheduler) {}

void FullLogout::step(const char* failure, const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        ports_.log(LogLevel::warning, failure + ErrorSink::describe(std::current_exception()));
    }
}

QFuture<void> FullLogout::run() {
    ports_.log(LogLevel::info, "[Logout] 开始退出登录流程");
    QFuture<void> stop = guardedStart([this] { return ports_.stop(); });
    // The stop's own failure is read here; the wait only bounds it.
    stop.then(this, [this](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            ports_.log(LogLevel::warning, "[Logout] 停止连接失败: " + ErrorSink::describe(std::current_exception()));
        }
    });
    return chain(this, boundedWait(stop, scheduler_, kStopLimit), [this](bool ended) {
        if (!ended) ports_.log(LogLevel::warning, "[Logout] 停止连接失败: timed out after 3 s");
        step("[Logout] 重置流量失败: ", [this] { ports_.resetTraffic(); });
        step("[Logout] 清除流量失败: ", [this] { ports_.clearTraffic(); });
        return chain(this, deleteProfiles(), [this] {
            step("[Logout] 清除状态失败: ", [this] { ports_.clearRuntime(); });
            ports_.log(LogLevel::info, "[Logout] 退出登录完成");
            return readyVoid();
        });
    });
}

// Each file goes only once its row is gone, so a row the database restores
// keeps its file.
QFuture<void> FullLogout::deleteProfiles() {
    std::vector<Profile> list;
    step("[Logout] 读取配置失败: ", [&] { list = ports_.profiles(); });
    if (list.empty()) return readyVoid();
    struct State {
        QPromise<void> promise;
        std::size_t left = 0;
    };
    auto state = std::make_shared<State>();
    state->left = list.size();
    state->promise.start();
    for (const Profile& profile : list) {
        const std::int64_t id = profile.id;
        guardedStart([&] { return ports_.deleteRow(id); }).then(this, [this, state, id](QFuture<void> done) {
            try {
                done.waitForFinished();
                const QString path = ports_.profilePath(id);
                QFile file(path);
                if (file.exists() && !file.remove())
                    throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
            } catch (...) {
                ports_.log(LogLevel::warning, "[Logout] 删除配置文件失败: " + ErrorSink::describe(std::current_exception()));
            }
            if (--state->left == 0) state->promise.finish();
        });
    }
    return state->promise.future();
}

}  // namespace tessarin
