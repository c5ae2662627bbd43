/*
 * Filters the links the application is opened with and passes on the subscription URL of install
 * links. The stream calls onLink(), which logs the masked link, has installConfigUrl() check it
 * and calls the callback with the decoded URL. listening_ pairs each listen() with one
 * stopListening(), through destroy().
 */
#include "manager/link_manager.h"

#include "common/log_masks.h"
#include "common/print.h"
#include "platform/app_links.h"
#include "platform/url_scheme_platform.h"

#include <QUrl>
#include <QUrlQuery>

namespace tessarin {

std::optional<QString> installConfigUrl(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String(kAppLinkScheme)) return std::nullopt;
    if (url.host() != QStringLiteral("install-config")) return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("url"))) return std::nullopt;
    const QString value = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    // Measured after decoding and in UTF-8 bytes, so 8192 passes and 8193 does not.
    if (value.toUtf8().size() > kMaxInstallUrlSize) return std::nullopt;
    // Only what the subscription client can fetch; never a local file.
    const QUrl target(value, QUrl::StrictMode);
    if (!target.isValid() || target.host().isEmpty()) return std::nullopt;
    const QString scheme = target.scheme();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return std::nullopt;
    return value;
}

LinkManager::LinkManager(AppLinkStream& stream) : stream_(stream) {}

LinkManager::~LinkManager() {
    destroy();
}

void LinkManager::initAppLinksListen(Callback callback) {
    CommonPrint::log("initAppLinksListen");
    destroy();
    callback_ = std::move(callback);
    listening_ = true;
    stream_.listen([this](const QString& link) { onLink(link); });
}

void LinkManager::destroy() {
    if (!listening_) return;
    listening_ = false;
    callback_ = nullptr;
    stream_.stopListening();
}

void LinkManager::onLink(const QString& link) {
    // The path and query carry the subscription URL: never logged.
    CommonPrint::log("onAppLink: " + masks::urlMask(link.toStdString()));
    auto url = installConfigUrl(link);
    if (!url || !callback_) return;
    // A copy, since the callback may call destroy() or set a new listener, which would replace
    // callback_ while it runs.
    auto callback = callback_;
    callback(*url);
}

LinkManager& linkManager() {
    // Never deleted, so its destructor does not call the stream during process exit.
    static auto* manager = new LinkManager(appLinkStream());
    return *manager;
}

}  // namespace tessarin
