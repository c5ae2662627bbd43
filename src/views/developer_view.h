#pragma once

// The developer options: the developer-mode switch, and test and
// maintenance actions (a test notice, test log lines, crashing the core in
// pre-release builds, clearing all data, pruning unreferenced files).

#include <QFuture>
#include <QWidget>

namespace tessarin {

class ListItem;
class StateContainer;

// The thousand test lines the logs test adds, one state change each.
void addTestLogLines(StateContainer& container, int count = 1000);

class DeveloperView final : public QWidget {
    Q_OBJECT
public:
    explicit DeveloperView(StateContainer& container, QWidget* parent = nullptr);
    [[nodiscard]] ListItem* modeRow() const { return modeRow_; }
    // "messageTest", "logsTest", "crashTest", "clearData", "pruneCache"; none when not shown.
    [[nodiscard]] ListItem* row(const QString& name) const;

    // Ask first; Cancel does nothing.
    QFuture<void> clearData();
    QFuture<void> pruneCache();

private:
    StateContainer& container_;
    ListItem* modeRow_ = nullptr;
};

// The page titled "Developer mode".
[[nodiscard]] QWidget* buildDeveloperPage(StateContainer& container);

}  // namespace tessarin
