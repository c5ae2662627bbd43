#pragma once

// What the live lists (logs, connections, requests) share: the follow
// toggle, the search with keyword chips, keeping the user's place while the
// list is replaced, and the throttled redraw after a frame.

#include "common/timing.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QStackedLayout;
class QVariantAnimation;

namespace tessarin {

class FrameTasks;
struct ScaffoldOptions;

// A block icon while the list follows new entries, a vertical-align-top icon
// while it does not; pressing either emits `pressed`.
class FollowButton final : public QWidget {
    Q_OBJECT
public:
    explicit FollowButton(QWidget* parent = nullptr);
    void setFollowing(bool following);
    [[nodiscard]] bool following() const;
    [[nodiscard]] QAbstractButton* current() const;

signals:
    void pressed();

private:
    QStackedLayout* stack_;
};

// The scaffold's search and keyword chips, reported to the page while it lives.
void addListSearch(ScaffoldOptions& options, QObject* page, std::function<void(const std::string&)> onQuery,
                   std::function<void(const std::vector<std::string>&)> onKeywords);

// The newest entry is the first row. A scroll of the user's away from it
// calls `onUserScroll`; replacing the rows keeps their place unless the
// list follows, and then it glides to the newest row.
class ListFollower final : public QObject {
    Q_OBJECT
public:
    static constexpr int kFollowMs = 200;

    ListFollower(QAbstractItemView* list, std::function<void()> onUserScroll);
    // Runs `replace` (a reset, or rows removed and inserted) and puts the
    // list where it belongs.
    void replace(const std::function<void()>& replace, bool follow);
    // Runs `relayout` as a move of the list's own, then moves the list by
    // `shift` pixels (rows above the top grew by that much); a glide to the
    // newest row keeps its course instead.
    void adjust(const std::function<void()>& relayout, int shift);
    // At once, as switching following on does.
    void toTop();
    [[nodiscard]] bool gliding() const;

private:
    void glideToTop();
    void setOurs(int value);

    QAbstractItemView* list_;
    std::function<void()> onUserScroll_;
    QVariantAnimation* glide_;
    bool ours_ = false;
};

// The first call in a window arms it; at its end, while `owner` lives and
// `stale` says the shown list is out of date, `apply` runs after the next
// frame (at once without a frame source).
void throttledRedraw(Throttler& throttler, TimingKey key, std::chrono::milliseconds window, QObject* owner,
                     FrameTasks* frames, std::function<bool()> stale, std::function<void()> apply);

}  // namespace tessarin
