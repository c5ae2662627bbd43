#pragma once

// The requests to end that come from outside the window: SIGTERM and SIGINT
// (written by the handler into a socket pair, read on the UI loop) and the
// session manager's commitDataRequest. Each reaches the orderly exit once.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tessarin {

class ExitSignals final : public QObject {
    Q_OBJECT
public:
    // One instance per process; `onExit` runs on the UI loop, at most once.
    explicit ExitSignals(std::function<void()> onExit, QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // Also listens to the GUI application's session manager, when there is one.
    void followSessionManager();

private:
    void requested();

    std::function<void()> onExit_;
    QSocketNotifier* notifier_ = nullptr;
    bool fired_ = false;
};

}  // namespace tessarin
