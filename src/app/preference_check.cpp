/*
 * Chains the store check, the question and the exit on the application's event loop. An opened
 * store ends the chain early; otherwise the answer decides only whether the file is deleted.
 */
#include "app/preference_check.h"

#include "common/error_sink.h"
#include "l10n/l10n.h"
#include "providers/actions/async_chain.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace tessarin {

QFuture<void> handleFailedPreference(PreferenceCheckPorts given) {
    // Shared, since the answer may come long after this call has returned.
    auto ports = std::make_shared<PreferenceCheckPorts>(std::move(given));
    QObject* loop = QCoreApplication::instance();
    return chain(loop, guardedStart([&] { return ports->isInit(); }), [ports, loop](bool opened) -> QFuture<void> {
        if (opened) return readyVoid();
        // The texts may not be loaded yet, hence the built-in English question.
        const auto texts = AppLocalizations::current();
        const std::string message = texts ? texts->cacheCorrupt().toStdString()
                                          : std::string("The cache is corrupt. Do you want to clear it?");
        return guardedStart([&] { return ports->ask(message); })
            .then(loop, [ports](QFuture<std::optional<bool>> answer) {
                // Stays false on cancel, no answer or a failed dialog, so only a clear yes deletes
                // the file.
                bool confirmed = false;
                guarded("cacheCorrupt", [&] { confirmed = answer.result().value_or(false); });
                // A file that cannot be deleted is left; the exit follows anyway.
                if (confirmed) (void)QFile::remove(ports->storePath);
                if (ports->handleExit) ports->handleExit();
            });
    });
}

}  // namespace tessarin
