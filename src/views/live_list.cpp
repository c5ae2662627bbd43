#include "views/live_list.h"

#include "pages/scaffold.h"
#include "platform/frame_tasks.h"
#include "widgets/fab.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStackedLayout>

namespace tessarin {

FollowButton::FollowButton(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("follow"));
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
    : QObject(list), list_(list), onUserScroll_(std::move(onUserScroll)) {
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!ours_ && value > 0) onUserScroll_();
    });
}

void ListFollower::replace(const std::function<void()>& replace, bool follow) {
    // A new list must not move a list the user scrolled.
    const int kept = list_->verticalScrollBar()->value();
    ours_ = true;
    replace();
    if (!follow) {
        list_->doItemsLayout();
        list_->verticalScrollBar()->setValue(kept);
    }
    ours_ = false;
    if (follow) toTop();
}

void ListFollower::toTop() {
    ours_ = true;
    list_->verticalScrollBar()->setValue(0);
    ours_ = false;
}

void throttledRedraw(Throttler& throttler, TimingKey key, std::chrono::milliseconds window, QObject* owner,
                     FrameTasks* frames, std::function<bool()> stale, std::function<void()> apply) {
    QPointer<QObject> self(owner);
    throttler.call(
        std::move(key),
        [self, frames, stale = std::move(stale), apply = std::move(apply)] {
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
