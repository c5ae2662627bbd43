#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tessarin {

class CommandRunner;

// The answer of a "proxy" channel call: only an explicit false is a failure.
using ProxyAnswer = std::optional<bool>;

// The system proxy: pointed at the local mixed port with a bypass list, or
// switched off.
class ProxyPlatform {
public:
    virtual ~ProxyPlatform() = default;
    virtual QFuture<ProxyAnswer> startProxy(int port, const QStringList& bypassDomain) = 0;
    virtual QFuture<ProxyAnswer> stopProxy() = 0;
};

// The desktop's proxy platform chosen by XDG_CURRENT_DESKTOP (GNOME and its
// relatives, or KDE); null elsewhere, with the reason logged. The record of
// replaced values lives at `recordPath`.
[[nodiscard]] std::unique_ptr<ProxyPlatform> makeDesktopProxyPlatform(const QString& currentDesktop,
                                                                      const QString& recordPath,
                                                                      std::shared_ptr<CommandRunner> runner);

}  // namespace tessarin
