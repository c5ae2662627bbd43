/*
 * Runs the life of one holder from first build to disposal. markDirty() only flags and queues the
 * element; the rebuild comes later in refreshIfDirty(), which closes the old generation (mount
 * flag, dispose callbacks, watched entries) and opens a new one. An error from a rebuild, a
 * listener or a dispose callback goes to the error sink, while a failed first build throws to the
 * caller.
 */
#include "providers/container/element.h"

#include "providers/container/state_container.h"
#include "common/error_sink.h"

namespace tessarin {

Ref::Ref(detail::ElementBase* element, std::shared_ptr<bool> mounted)
    : element_(element), mounted_(std::move(mounted)) {}

void Ref::onDispose(std::function<void()> callback) const {
    element_->addDisposeCallback(std::move(callback));
}

StateContainer& Ref::container() const {
    return element_->container();
}

namespace detail {

ElementBase::ElementBase(StateContainer& container, std::string name, Lifetime lifetime)
    : container_(&container), name_(std::move(name)), lifetime_(lifetime), sequence_(container.nextSequence()) {}

ElementBase::~ElementBase() {
    dispose();
}

ListenerId ElementBase::addListener(RawListener listener) {
    const auto id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ElementBase::removeListener(ListenerId id) {
    if (listeners_.erase(id) == 0) return;
    // The disposal is carried out later, so a holder that is re-watched in
    // the same turn (a rebuild, a view swapping subscriptions) survives.
    if (disposable()) container_->scheduleDisposal(weak_from_this());
}

bool ElementBase::disposable() const {
    return lifetime_ == Lifetime::autoDispose && listeners_.empty() && !disposed_;
}

void ElementBase::initialize() {
    beginGeneration();
    building_ = true;
    try {
        buildState(true);
    } catch (...) {
        building_ = false;
        throw;
    }
    building_ = false;
}

void ElementBase::markDirty() {
    if (dirty_ || disposed_) return;
    dirty_ = true;
    container_->queueRefresh(weak_from_this());
}

void ElementBase::refreshIfDirty() {
    if (!dirty_ || disposed_ || building_) return;
    // Cleared before the build, so a change told while it runs can queue another refresh. After a
    // failed build the next attempt waits for a new change.
    dirty_ = false;
    // The build and the listeners may drop the last outside reference to this element.
    auto keep = shared_from_this();
    endGeneration();
    beginGeneration();
    building_ = true;
    try {
        buildState(false);
    } catch (...) {
        // The holder keeps its last state; the error goes to the global sink.
        building_ = false;
        ErrorSink::report(std::current_exception(), name_);
        return;
    }
    building_ = false;
}

void ElementBase::dispose() {
    if (disposed_) return;
    disposed_ = true;
    dirty_ = false;
    listeners_.clear();
    endGeneration();
}

void ElementBase::unregister() {
    if (auto unregister = std::exchange(unregister_, {})) unregister();
}

void ElementBase::notify(const void* previous, const void* next) {
    auto keep = shared_from_this();
    auto& root = container_->root();
    root.beginNotify();
    // Listeners may add or remove others while they run, so the ids are copied first: with ids 1,
    // 2 and 3, if 1 removes 2, then 2 is skipped, and a new 4 waits for the next change.
    std::vector<ListenerId> ids;
    ids.reserve(listeners_.size());
    for (const auto& [id, listener] : listeners_) ids.push_back(id);
    for (auto id : ids) {
        auto it = listeners_.find(id);
        if (it == listeners_.end()) continue;  // closed by an earlier listener
        // A copy, so a listener that removes itself does not destroy the function being run.
        auto listener = it->second;
        try {
            listener(previous, next);
        } catch (...) {
            ErrorSink::report(std::current_exception(), name_);
        }
    }
    root.endNotify();
}

void ElementBase::beginGeneration() {
    // A new flag each time: Ref copies from an earlier generation share the old one, which must
    // stay false.
    mounted_ = std::make_shared<bool>(true);
    ref_ = Ref(this, mounted_);
}

void ElementBase::endGeneration() {
    // Cleared first, so the dispose callbacks already see mounted() as false.
    if (mounted_) *mounted_ = false;
    auto callbacks = std::exchange(disposeCallbacks_, {});
    for (auto& callback : callbacks) {
        try {
            callback();
        } catch (...) {
            ErrorSink::report(std::current_exception(), name_);
        }
    }
    auto dependencies = std::exchange(dependencies_, {});
    dependencies.clear();
}

}  // namespace detail
}  // namespace tessarin
