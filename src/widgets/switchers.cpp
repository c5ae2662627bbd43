/*
 * Swaps child widgets with an animation. Each child lives in an entry with its own host and
 * progress: setChild marks the old entry as leaving and runs its progress back to 0, then appends
 * a new one running forward. Progress changes go through apply and switchTransform to the host,
 * and removeFinished drops a leaving entry once its progress is 0. At most one entry is not
 * leaving, and it is the last in the list. FadeScaleEnterBox is the simpler case of one child that
 * animates in once.
 */
#include "widgets/switchers.h"

#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace tessarin {

ChildTransform switchTransform(SwitchTransition transition, double v, bool leaving) {
    ChildTransform t;
    switch (transition) {
    case SwitchTransition::fade: t.opacity = v; break;
    case SwitchTransition::fadeScale:
        t.opacity = v;
        t.scale = 0.4 + 0.6 * v;
        break;
    case SwitchTransition::fadeRotationScale:
        t.scale = v;
        t.opacity = 0.6 + 0.4 * v;
        t.turns = 0.8 + 0.2 * v;
        break;
    case SwitchTransition::fadeThrough:
        // Leaving: out over the first 30 % of its own forward run; entering:
        // in over the remaining 70 %, growing from 92 %.
        if (leaving) {
            // v falls from 1 while leaving, so v = 0.85 is halfway through the first 30 % and
            // gives opacity 0.5.
            t.opacity = 1.0 - Curves::linear.interval(1.0 - v, 0.0, 0.3);
        } else {
            t.opacity = Curves::linear.interval(v, 0.3, 1.0);
            t.scale = 0.92 + 0.08 * Curves::decelerate.interval(v, 0.3, 1.0);
        }
        break;
    }
    if (std::abs(t.turns - std::round(t.turns)) < 1e-12) t.turns = 0.0;  // whole turns are upright
    return t;
}

AnimatedSwitcher::AnimatedSwitcher(SwitchTransition transition, Qt::Alignment alignment, QWidget* parent,
                                   FrameClock* clock)
    : QWidget(parent), transition_(transition), style_(SwitcherStyle::of(transition)), alignment_(alignment),
      clock_(clock ? clock : &FrameClock::current()) {}

QWidget* AnimatedSwitcher::currentChild() const {
    if (entries_.empty() || entries_.back().leaving) return nullptr;
    return entries_.back().host->child();
}

QString AnimatedSwitcher::currentKey() const {
    if (entries_.empty() || entries_.back().leaving) return {};
    return entries_.back().key;
}

// A null child with a new key only sends the current one out. A key that matches a child already
// leaving still gets a new entry; the leaving one is not turned back.
void AnimatedSwitcher::setChild(QWidget* child, const QString& key) {
    if (!entries_.empty() && !entries_.back().leaving && entries_.back().key == key) {
        auto& current = entries_.back();
        if (child == current.host->child()) return;
        // Same key: the new widget takes the old one's place without motion.
        auto* host = new TransformHost(child, this);
        // Taking over the transform lets an animation that is still running go on from where it
        // stands.
        host->setChildTransform(current.host->childTransform());
        delete current.host;
        current.host = host;
        place(current);
        host->show();
        return;
    }
    if (!entries_.empty() && !entries_.back().leaving) entries_.back().leaving = true;
    for (auto& entry : entries_) {
        // Entries from earlier changes are already on their way back and must not be started
        // again.
        if (entry.leaving && entry.progress->status() != AnimationStatus::reverse &&
            entry.progress->status() != AnimationStatus::dismissed)
            entry.progress->reverse();
    }
    if (child) {
        Entry entry{key, new TransformHost(child, this), new AnimationController(style_.duration, this, clock_), false};
        entries_.push_back(entry);
        auto* progress = entry.progress;
        auto* host = entry.host;
        // Looks the entry up by its progress because entries_ moves its elements as it grows and
        // shrinks, so a captured reference would dangle.
        connect(progress, &AnimationController::valueChanged, this, [this, progress] {
            for (auto& e : entries_)
                if (e.progress == progress) apply(e);
        });
        connect(progress, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
            if (status == AnimationStatus::dismissed) removeFinished();
        });
        place(entries_.back());
        // The starting transform is set before show, so the new child is not painted at rest
        // first.
        apply(entries_.back());
        host->show();
        host->raise();
        progress->forward();
    }
    // Catches an entry sent out while its progress was still 0, which the loop above does not
    // reverse.
    removeFinished();
    updateGeometry();
}

void AnimatedSwitcher::apply(Entry& entry) {
    const double p = entry.progress->value();
    if (!entry.leaving && p >= 1.0) {
        entry.host->setChildTransform(ChildTransform{});  // at rest the live child shows
        return;
    }
    const double v = transition_ == SwitchTransition::fadeThrough
                         ? p
                         : (entry.leaving ? style_.outCurve.transform(p) : style_.inCurve.transform(p));
    entry.host->setChildTransform(switchTransform(transition_, v, entry.leaving));
}

void AnimatedSwitcher::removeFinished() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->leaving && it->progress->value() <= 0.0) {
            // This can run inside the progress's own signal, so both objects are deleted later;
            // the host is hidden at once so that it does not show until then.
            it->progress->stop();
            it->host->deleteLater();
            it->host->hide();
            it->progress->deleteLater();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<AnimatedSwitcher::Shown> AnimatedSwitcher::shown() const {
    std::vector<Shown> result;
    for (const auto& e : entries_) result.push_back({e.key, e.leaving, e.progress->value(), e.host->childTransform()});
    return result;
}

QSize AnimatedSwitcher::sizeHint() const {
    QSize size(0, 0);
    for (const auto& e : entries_) size = size.expandedTo(e.host->sizeHint());
    return size;
}

QSize AnimatedSwitcher::minimumSizeHint() const {
    QSize size(0, 0);
    for (const auto& e : entries_) size = size.expandedTo(e.host->minimumSizeHint());
    return size;
}

void AnimatedSwitcher::place(Entry& entry) {
    // The host gets its size hint, cut to this widget, except that an expanding child fills that
    // axis; alignedRect mirrors the alignment for right-to-left.
    QSize size = entry.host->sizeHint().boundedTo(this->size());
    const auto policy = entry.host->child() ? entry.host->child()->sizePolicy() : QSizePolicy();
    if (policy.horizontalPolicy() & QSizePolicy::ExpandFlag) size.setWidth(width());
    if (policy.verticalPolicy() & QSizePolicy::ExpandFlag) size.setHeight(height());
    entry.host->setGeometry(QStyle::alignedRect(layoutDirection(), alignment_, size, rect()));
}

void AnimatedSwitcher::resizeEvent(QResizeEvent*) {
    for (auto& e : entries_) place(e);
}

bool AnimatedSwitcher::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // With no layout installed, a child's changed size hint arrives here as this event;
        // updateGeometry passes the news on to the parent's layout.
        for (auto& e : entries_) place(e);
        updateGeometry();
    }
    return QWidget::event(event);
}

FadeScaleEnterBox::FadeScaleEnterBox(QWidget* child, QWidget* parent, FrameClock* clock)
    : QWidget(parent), host_(new TransformHost(child, this)),
      run_(new AnimationController(DurationTokens::switcher, this, clock)) {
    host_->setChildTransform(enterTransform(0.0));
    connect(run_, &AnimationController::valueChanged, this,
            [this](double t) { host_->setChildTransform(enterTransform(Curves::easeInOut.transform(t))); });
    run_->forward();
}

ChildTransform FadeScaleEnterBox::enterTransform(double progress) {
    ChildTransform t;
    t.opacity = std::min(1.0, progress / 0.3);
    // Progress 0.15 gives opacity 0.5; past 0.3 the quotient exceeds 1 and is capped.
    t.scale = 0.7 + 0.3 * Curves::decelerate.transform(progress);
    return t;
}

}  // namespace tessarin
