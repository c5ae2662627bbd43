/*
 * Asks the desktop portal for its colour preference over D-Bus and turns the answer into a
 * Brightness. A query sends one asynchronous call, and its reply, error or timeout settles a
 * shared promise; when no usable preference comes back, the fallback decides. Watching is
 * separate: the signal only triggers the callback and hands it no value, so a receiver that wants
 * the new brightness has to query again. Replies and signals both need a running event loop.
 */
#include "platform/platform_brightness.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QPromise>

#include <memory>

namespace tessarin {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// Read wraps the value in one variant more than the newer ReadOne does.
QVariant unwrap(QVariant value) {
    // A value wrapped twice takes two rounds and a bare one none; the bound ends the loop after
    // four.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

// Receives the portal's signal; a child of the watcher's context, so it
// stops with it.
class PortalSettingWatcher final : public QObject {
    Q_OBJECT
public:
    PortalSettingWatcher(QDBusConnection bus, std::function<void()> onChange, QObject* parent)
        : QObject(parent), bus_(std::move(bus)), onChange_(std::move(onChange)) {
        // The string-based SLOT is looked up by name at run time, so the slot's signature must
        // match this text, and the class needs the moc include at the end.
        bus_.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                     SLOT(onSettingChanged(QDBusMessage)));
    }
    ~PortalSettingWatcher() override {
        bus_.disconnect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                        SLOT(onSettingChanged(QDBusMessage)));
    }

private slots:
    void onSettingChanged(const QDBusMessage& message) {
        const auto arguments = message.arguments();
        // The signal arrives for other settings too, so group and key are compared; the size test
        // comes first to keep the indexing valid.
        if (arguments.size() >= 2 && arguments[0].toString() == QLatin1String("org.freedesktop.appearance") &&
            arguments[1].toString() == QLatin1String("color-scheme") && onChange_)
            onChange_();
    }

private:
    QDBusConnection bus_;
    std::function<void()> onChange_;
};

}  // namespace

void DesktopPortalBrightness::watchChanges(QObject* context, std::function<void()> onChange) {
    // The context is the watcher's only owner; without one nothing would ever delete it.
    if (!context || !bus_.isConnected()) return;
    new PortalSettingWatcher(bus_, std::move(onChange), context);
}

DesktopPortalBrightness::DesktopPortalBrightness(QDBusConnection bus, Fallback fallback, int timeoutMs)
    : bus_(std::move(bus)), fallback_(std::move(fallback)), timeoutMs_(timeoutMs) {}

std::optional<Brightness> DesktopPortalBrightness::fromColorScheme(std::uint32_t value) {
    switch (value) {
        case 1: return Brightness::dark;
        case 2: return Brightness::light;
        default: return std::nullopt;
    }
}

Brightness DesktopPortalBrightness::paletteBrightness() {
    // The palette needs a QGuiApplication, so a missing application and a plain QCoreApplication
    // both end here.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return Brightness::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: 127 is dark, 128 is light.
    return window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

QFuture<Brightness> DesktopPortalBrightness::currentBrightness() {
    auto promise = std::make_shared<QPromise<Brightness>>();
    promise->start();
    QFuture<Brightness> future = promise->future();
    auto fallback = fallback_;
    // Holds copies and not `this`, so a reply that comes after this object is destroyed still
    // finishes the future.
    auto settle = [promise, fallback](std::optional<Brightness> answer) {
        promise->addResult(answer ? *answer : (fallback ? fallback() : Brightness::light));
        promise->finish();
    };
    if (!bus_.isConnected()) {
        settle(std::nullopt);
        return future;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
    message << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs_));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, settle](QDBusPendingCallWatcher*) {
        // Deferred, because the watcher is still emitting its signal here.
        watcher->deleteLater();
        QDBusPendingReply<QVariant> reply = *watcher;
        if (reply.isError()) {
            settle(std::nullopt);
            return;
        }
        const QVariant value = unwrap(reply.value());
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        // A 0 converts but maps to none, so it reaches the fallback just as a non-number does.
        settle(ok ? fromColorScheme(scheme) : std::nullopt);
    });
    return future;
}

}  // namespace tessarin

#include "platform_brightness.moc"
