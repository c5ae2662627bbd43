#pragma once

// The rules around the home page that keep the plan usage fresh: a refresh
// every 300 s while the application is active, the proxy run is started
// and a login is stored; one more after the first frame and on each return
// to the foreground; and the exhausted dialog once per exhaustion. Its
// inputs are handed in, so the rules run headless; the home page's owner
// forwards the lifecycle and started-state changes.

#include "common/scheduler.h"

#include <QObject>
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tessarin {

class SubscribeUsage;

// The texts of the exhausted dialog; the UI builds it from these.
struct ExhaustedDialogTexts {
    static constexpr const char* title = "套餐流量已用尽";
    static constexpr const char* text = "当前套餐的流量已用尽，连接可能无法正常使用。请购买套餐或等待流量重置。";
    static constexpr const char* dismiss = "知道了";
    static constexpr const char* viewPlans = "查看套餐";
};

// Shows the exhausted dialog (dismissible by tapping outside); "查看套餐"
// makes the plans page the current page.
class ExhaustedDialogPresenter {
public:
    virtual ~ExhaustedDialogPresenter() = default;
    virtual void showExhausted() = 0;
};

class SubscribeUsageManager final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kInterval{300};

    struct Deps {
        SubscribeUsage* usage = nullptr;      // null: the process-wide one
        Scheduler* scheduler = nullptr;       // the timer's clock; null: the UI loop's
        std::function<bool()> isStarted;      // the proxy run is started
        // Runs a task after the next frame; null: on the scheduler at once.
        std::function<void(std::function<void()>)> afterNextFrame;
        ExhaustedDialogPresenter* dialogs = nullptr;
    };

    explicit SubscribeUsageManager(Deps deps, QObject* parent = nullptr);
    ~SubscribeUsageManager() override;

    // The home page is shown: listen, then after the first frame refresh and
    // apply the timer rule.
    void start();
    // The home page is gone: timer cancelled, nothing listened to.
    void dispose();

    // Inputs the owner forwards.
    void startedChanged();
    void applicationStateChanged(Qt::ApplicationState state);

    [[nodiscard]] bool timerRunning() const { return timer_ != 0; }
    [[nodiscard]] bool resumed() const { return resumed_; }

private:
    void applyTimerRule();
    void usageChanged();
    void arm();
    void later(std::function<void()> task);
    [[nodiscard]] bool started() const { return deps_.isStarted && deps_.isStarted(); }
    [[nodiscard]] SubscribeUsage& usage() const;
    [[nodiscard]] Scheduler& scheduler() const { return deps_.scheduler ? *deps_.scheduler : uiScheduler(); }

    Deps deps_;
    bool mounted_ = false;
    Scheduler::TimerId timer_ = 0;
    bool resumed_ = true;
    bool dialogShown_ = false;
    bool dialogPending_ = false;
    QMetaObject::Connection listening_;
    // Tasks run after a frame hold this; dispose() flips it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessarin
