#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tessarin {

// An observer of the window channel; both calls do nothing by default.
class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onTaskbarCreated() {}
    virtual void onShouldTerminate() {}
};

// The window channel, in-process: the corner preference is recorded (the
// desktop here draws its own corners) and the termination request comes from
// the start-up's signal path through dispatch("shouldTerminate").
class WindowExtManager final {
public:
    static WindowExtManager& instance();

    void addListener(WindowExtListener* listener);
    void removeListener(WindowExtListener* listener);

    void setWindowCornerPreference(bool round);
    // None until the first request.
    [[nodiscard]] std::optional<bool> cornerPreference() const { return round_; }

    // An incoming call: "taskbarCreated" and "shouldTerminate" reach every
    // listener in order of registration; other names are ignored. A listener
    // list changed during the dispatch ends it with an error.
    void dispatch(const QString& method);

private:
    std::vector<WindowExtListener*> listeners_;
    std::optional<bool> round_;
};

[[nodiscard]] inline WindowExtManager& windowExtManager() {
    return WindowExtManager::instance();
}

}  // namespace tessarin
