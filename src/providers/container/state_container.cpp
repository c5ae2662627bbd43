/*
 * Keeps state holders alive and decides when they are disposed or rebuilt. Auto-dispose holders
 * that fall due wait as weak pointers for one queued flushDisposals call, while dirty ones enter
 * the root's refresh queue, which drains only outside notifications. Views find their container by
 * walking up their QObject parents.
 */
#include "providers/container/state_container.h"

#include <QMetaObject>
#include <QVariant>

#include <algorithm>

namespace tessarin {

namespace {
constexpr const char* kAttachedProperty = "tessarinStateContainer";
}

StateContainer::StateContainer(std::vector<Override> overrides, QObject* parent)
    : QObject(parent), overrides_(std::move(overrides)) {}

// nested_ is kept apart from parent_ because the QPointer turns null once the parent is destroyed;
// without the flag such a scope would pass for a root.
StateContainer::StateContainer(StateContainer& parentScope, std::vector<Override> overrides, QObject* owner)
    : QObject(owner), parent_(&parentScope), nested_(true), overrides_(std::move(overrides)) {}

StateContainer::~StateContainer() {
    std::vector<std::shared_ptr<detail::ElementBase>> all;
    for (const auto& [name, element] : singles_) all.push_back(element);
    for (const auto& [name, table] : families_) table->collect(all);
    // Later holders may depend on earlier ones: dispose newest first.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->sequence() > b->sequence(); });
    for (const auto& element : all) element->dispose();
    singles_.clear();
    families_.clear();
}

void StateContainer::attachTo(QObject* viewRoot) {
    viewRoot->setProperty(kAttachedProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // viewRoot is the connection's context, so if it dies first the lambda is dropped and never
    // touches a dangling pointer.
    connect(this, &QObject::destroyed, viewRoot, [viewRoot] { viewRoot->setProperty(kAttachedProperty, QVariant()); });
}

StateContainer* StateContainer::of(const QObject* object) {
    for (auto* o = object; o; o = o->parent()) {
        if (auto* scope = o->findChild<StateContainer*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
        const auto attached = o->property(kAttachedProperty);
        if (attached.isValid()) {
            if (auto* container = qobject_cast<StateContainer*>(attached.value<QObject*>())) return container;
        }
    }
    return nullptr;
}

StateContainer& StateContainer::root() {
    StateContainer* c = this;
    while (c->nested_ && c->parent_) c = c->parent_.data();
    return *c;
}

void StateContainer::scheduleDisposal(std::weak_ptr<detail::ElementBase> element) {
    pendingDisposals_.push_back(std::move(element));
    if (disposalPosted_) return;
    disposalPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { flushDisposals(); }, Qt::QueuedConnection);
}

void StateContainer::flushDisposals() {
    disposalPosted_ = false;
    while (!pendingDisposals_.empty()) {
        // Disposing an element may queue others, so the batch is moved out before iterating and
        // the outer loop takes what was added.
        auto batch = std::exchange(pendingDisposals_, {});
        for (const auto& weak : batch) {
            auto element = weak.lock();
            // The element may be in use again since it was queued, so it is asked once more.
            if (!element || !element->disposable()) continue;
            element->unregister();
            element->dispose();
        }
    }
}

void StateContainer::queueRefresh(std::weak_ptr<detail::ElementBase> element) {
    auto& r = root();
    r.refreshQueue_.push_back(std::move(element));
    r.flushRefreshes();
}

// Notifications nest: from depth 2 the inner call leaves 1 and the flush returns at once; the
// outer one reaches 0 and lets the queue drain.
void StateContainer::endNotify() {
    --notifyDepth_;
    flushRefreshes();
}

// Watchers marked during a notification are rebuilt after it, once each;
// a read of a dirty holder rebuilds it on the spot, so nobody sees a stale
// dependency.
void StateContainer::flushRefreshes() {
    // A refresh that queues another returns here, and the loop already running picks it up.
    if (notifyDepth_ > 0 || flushing_) return;
    flushing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{flushing_};
    while (!refreshQueue_.empty()) {
        auto element = refreshQueue_.front().lock();
        refreshQueue_.pop_front();
        if (element) element->refreshIfDirty();
    }
}

}  // namespace tessarin
