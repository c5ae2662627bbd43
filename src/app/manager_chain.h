#pragma once

// The long-lived managers around the home content, innermost first: the
// window header container, connectivity, core, application state, proxy,
// hot keys, tray, window, theme, status, environment. Managers that are
// widgets (or children of one) stay owned by the window and are only noted
// at their place. Further managers plug in through the two hooks. The chain
// lives as long as the root and is torn down outermost first.

#include <QObject>
#include <QPointer>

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
        entries_.push_back({std::move(name), std::unique_ptr<QObject>(manager.release()), nullptr});
        return added;
    }
    // Notes a manager that its parent owns (the window's widget tree).
    template <typename M>
    M& attach(std::string name, M& manager) {
        entries_.push_back({std::move(name), nullptr, QPointer<QObject>(&manager)});
        return manager;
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

    // Just outside the window manager, inside the theme manager.
    static void setPlatformStateHook(Hook hook) { platformStateHook() = std::move(hook); }
    // Outside the status manager.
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
        QPointer<QObject> attached;
    };
    std::vector<Entry> entries_;
};

}  // namespace tessarin
