/*
 * Keeps a list's scroll position steady while its rows change, and paces how often it is redrawn.
 * ListFollower tells its own scroll bar moves from the user's by the flag `ours_`, which is raised
 * around its own changes; this works because the bar reports a new value before setValue returns.
 * Callbacks that may run later hold a QPointer to their page or owner and do nothing once it is
 * gone.
 */
#include "views/live_list.h"

#include "pages/scaffold.h"
#include "platform/frame_tasks.h"
#include "widgets/fab.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace tessarin {

FollowButton::FollowButton(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("follow"));
    // The order matters: index 0 is the following state and index 1 the other, which setFollowing
    // and following rely on.
    for (const char* icon : {"block", "vertical_align_top"}) {
        auto* button = new CommonFloatingActionButton(QString::fromLatin1(icon), QString());
        connect(button, &QAbstractButton::clicked, this, &FollowButton::pressed);
        stack_->addWidget(button);
    }
}

void FollowButton::setFollowing(bool following) { stack_->setCurrentIndex(following ? 0 : 1); }
bool FollowButton::following() const { return stack_->currentIndex() == 0; }
QAbstractButton* FollowButton::current() const { return qobject_cast<QAbstractButton*>(stack_->currentWidget()); }

void addListSearch(ScaffoldOptions& options, QObject* page, std::function<void(const std::string&)> onQuery,
                   std::function<void(const std::vector<std::string>&)> onKeywords) {
    QPointer<QObject> self(page);
    AppBarSearchState search;
    search.onSearch = [self, onQuery = std::move(onQuery)](const std::string& query) {
        if (self) onQuery(query);
    };
    options.search = search;
    options.onKeywordsChanged = [self, onKeywords = std::move(onKeywords)](const QStringList& keywords) {
        if (!self) return;
        std::vector<std::string> next;
        for (const auto& k : keywords) next.push_back(k.toStdString());
        onKeywords(next);
    };
}

ListFollower::ListFollower(QAbstractItemView* list, std::function<void()> onUserScroll)
    : QObject(list), list_(list), onUserScroll_(std::move(onUserScroll)), glide_(new QVariantAnimation(this)) {
    glide_->setDuration(kFollowMs);
    glide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOurs(value.toInt()); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (ours_) return;
        glide_->stop();  // the user took over
        // Reaching 0 is arriving at the newest row, so it does not count as scrolling away.
        if (value > 0) onUserScroll_();
    });
}

void ListFollower::setOurs(int value) {
    ours_ = true;
    list_->verticalScrollBar()->setValue(value);
    ours_ = false;
}

void ListFollower::replace(const std::function<void()>& replace, bool follow) {
    // A new list must not move a list the user scrolled; a following one
    // glides from where it was to the newest row.
    const int kept = glide_->state() == QAbstractAnimation::Running ? glide_->currentValue().toInt()
                                                                      : list_->verticalScrollBar()->value();
    // Stopped only after `kept` was read, since the running state decides where that comes from.
    glide_->stop();
    ours_ = true;
    replace();
    // Lays the new rows out now, so the bar has their range before the value is set; a stale range
    // could clamp `kept`.
    list_->doItemsLayout();
    list_->verticalScrollBar()->setValue(kept);
    ours_ = false;
    if (follow) glideToTop();
}

void ListFollower::adjust(const std::function<void()>& relayout, int shift) {
    const bool was = ours_;
    // The earlier flag is put back at the end rather than cleared, so a call made while `ours_` is
    // already set leaves it set. With the bar at 300 and a shift of 24, the list ends at 324.
    ours_ = true;
    const int value = list_->verticalScrollBar()->value();
    relayout();
    if (shift != 0 && !gliding()) list_->verticalScrollBar()->setValue(value + shift);
    ours_ = was;
}

void ListFollower::glideToTop() {
    const int from = list_->verticalScrollBar()->value();
    if (from == 0) return;
    glide_->setStartValue(from);
    glide_->setEndValue(0);
    glide_->start();
}

void ListFollower::toTop() {
    // Stopped first, or the next animation step would pull the list away from the top again.
    glide_->stop();
    setOurs(0);
}

bool ListFollower::gliding() const { return glide_->state() == QAbstractAnimation::Running; }

void throttledRedraw(Throttler& throttler, TimingKey key, std::chrono::milliseconds window, QObject* owner,
                     FrameTasks* frames, std::function<bool()> stale, std::function<void()> apply) {
    QPointer<QObject> self(owner);
    throttler.call(
        std::move(key),
        [self, frames, stale = std::move(stale), apply = std::move(apply)] {
            // Staleness is asked when the window ends, not when the call is made; the owner is
            // checked again in `run`, as it may go while the frame is awaited.
            if (!self || !stale()) return;
            auto run = [self, apply] {
                if (self) apply();
            };
            if (frames) frames->afterNextFrame(run);
            else run();
        },
        window);
}

}  // namespace tessarin
