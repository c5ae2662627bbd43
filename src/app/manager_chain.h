#pragma once

// The long-lived managers around the home content, innermost first: the
// window header container, connectivity, core, application state, proxy,
// hot keys, tray, window, theme, status, environment. Start-up adds the
// ones it owns; the window, tray, hot-key, theme and status managers plug in
// through the two hooks at their places in the order. The chain lives as
// long as the root and is torn down outermost first.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMainWindow;

namespace tessarin {

class AppRuntime;
class StateContainer;
class SystemAction;

// What a manager may reach when it is built.
struct ManagerContext {
    StateContainer& container;
    AppRuntime& runtime;
    SystemAction& systemAction;
    QMainWindow* window;
};

class ManagerChain final {
public:
    using Hook = std::function<void(ManagerChain& chain, ManagerContext& context)>;

    ManagerChain() = default;
    ~ManagerChain() { clear(); }
    ManagerChain(const ManagerChain&) = delete;
    ManagerChain& operator=(const ManagerChain&) = delete;

    // Takes the manager; the next one added wraps it.
    template <typename M>
    M& add(std::string name, std::unique_ptr<M> manager) {
        M& added = *manager;
        entries_.push_back({std::move(name), std::unique_ptr<QObject>(manager.release())});
        return added;
    }
    // Innermost first.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : entries_) out.push_back(e.name);
        return out;
    }
    // Outermost first.
    void clear() {
        while (!entries_.empty()) entries_.pop_back();
    }

    // Between the proxy manager and the theme manager: hot keys, tray, window.
    static void setPlatformStateHook(Hook hook) { platformStateHook() = std::move(hook); }
    // Outside the window manager: theme, status.
    static void setAppHook(Hook hook) { appHook() = std::move(hook); }
    static Hook& platformStateHook() {
        static Hook hook;
        return hook;
    }
    static Hook& appHook() {
        static Hook hook;
        return hook;
    }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<QObject> manager;
    };
    std::vector<Entry> entries_;
};

}  // namespace tessarin
