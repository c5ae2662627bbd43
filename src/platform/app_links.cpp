/*
 * Picks the application's links out of an argument list and passes links to a single listener,
 * keeping them in order while there is none. Setting or stopping the listener raises a generation
 * number, which makes a delivery queued for an earlier listener do nothing.
 */
#include "platform/app_links.h"

#include "platform/url_scheme_platform.h"

#include <QMetaObject>

namespace tessarin {

QStringList appLinkArguments(const QStringList& arguments) {
    const QString prefix = QString::fromLatin1(kAppLinkScheme) + QLatin1Char(':');
    QStringList links;
    for (const auto& argument : arguments) {
        if (argument.startsWith(prefix, Qt::CaseInsensitive)) links << argument;
    }
    return links;
}

void AppLinkStream::push(const QString& link) {
    // While older links are still kept, a new one joins the queue even with a listener set, so it
    // cannot overtake them.
    if (listener_ && kept_.empty()) {
        // Copy: the listener may replace itself.
        auto listener = listener_;
        listener(link);
        return;
    }
    kept_.push_back(link);
}

void AppLinkStream::listen(Listener listener) {
    listener_ = std::move(listener);
    const auto generation = ++generation_;
    if (kept_.empty()) return;
    // Later, so the caller finishes setting up before the first link.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_) deliverKept();
        },
        Qt::QueuedConnection);
}

void AppLinkStream::stopListening() {
    listener_ = nullptr;
    ++generation_;
}

void AppLinkStream::deliverKept() {
    const auto generation = generation_;
    // If the listener replaces itself during a call, the generation differs and the rest waits for
    // the new listener's own queued delivery.
    while (!kept_.empty() && listener_ && generation == generation_) {
        const QString link = kept_.front();
        kept_.erase(kept_.begin());
        auto listener = listener_;
        listener(link);
    }
}

AppLinkStream& appLinkStream() {
    static auto* stream = new AppLinkStream();
    return *stream;
}

}  // namespace tessarin
