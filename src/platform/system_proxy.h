#pragma once

#include "platform/proxy_platform.h"
#include "platform/proxy_settings_store.h"

#include <QThreadPool>

#include <memory>
#include <mutex>

namespace tessarin {

// Sets the desktop's proxy so that a crash or kill never leaves it on a dead
// port and a proxy the user set is never switched off:
// - start first records, whole and owner-only, each key's earlier value and
//   the value it sets, then sets them;
// - stop puts back the earlier value of each key that still holds ours,
//   leaves keys changed since, and drops the record.
// So the first stop after a killed run undoes exactly what that run left.
// Calls run one at a time on a worker thread.
class SystemProxyPlatform final : public ProxyPlatform {
public:
    SystemProxyPlatform(std::unique_ptr<ProxySettingsStore> store, QString recordPath,
                        std::shared_ptr<CommandRunner> runner = nullptr);
    ~SystemProxyPlatform() override;

    QFuture<ProxyAnswer> startProxy(int port, const QStringList& bypassDomain) override;
    QFuture<ProxyAnswer> stopProxy() override;

    // The same work, on the calling thread.
    bool startNow(int port, const QStringList& bypassDomain);
    bool stopNow();

private:
    std::shared_ptr<CommandRunner> runner_;  // kept alive for the store
    std::unique_ptr<ProxySettingsStore> store_;
    QString recordPath_;
    std::mutex mutex_;
    QThreadPool pool_;
};

}  // namespace tessarin
