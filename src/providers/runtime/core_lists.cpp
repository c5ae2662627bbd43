#include "providers/runtime/core_lists.h"

#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/file_ops.h"
#include "core/worker_tasks.h"
#include "models/date_ext.h"
#include "providers/app_services.h"

#include <QCoreApplication>
#include <QPromise>

#include <algorithm>
#include <memory>

namespace tessarin {

void Logs::add(const Log& log) {
    if (!ref().mounted()) return;
    auto next = state().copyWith();
    next.add(log);
    setState(std::move(next));
}

std::function<void(const Log&)> Logs::adder() {
    return [this, token = ref().mountToken()](const Log& log) {
        if (token.mounted()) add(log);
    };
}

QFuture<bool> Logs::exportLogs() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    FilePicker* picker = nullptr;
    try {
        picker = &AppServices::need(ref().read(servicesProvider)->picker, "file picker");
    } catch (...) {
        fail(std::current_exception());
        return result;
    }
    runWorker(encodeLogsTask, state().list())
        .then(QCoreApplication::instance(), [promise, fail, picker](QFuture<std::string> encoded) {
            std::shared_ptr<TempFile> temp;
            QFuture<std::optional<QString>> saved;
            try {
                const std::string text = encoded.result();
                temp = std::make_shared<TempFile>(TempFile::create());
                QFile& file = temp->file();
                if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
                    !file.flush()) {
                    throw FileError("could not write the log export: " + file.errorString().toStdString());
                }
                saved = picker->saveFileWithPath(QString::fromStdString(utils::logFile()), temp->path());
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            // The scratch copy goes once the dialog is done, whatever it gave.
            saved.then(QCoreApplication::instance(), [promise, fail, temp](QFuture<std::optional<QString>> done) {
                try {
                    const bool chosen = done.result().has_value();
                    promise->addResult(chosen);
                    promise->finish();
                } catch (...) {
                    fail(std::current_exception());
                }
            });
        });
    return result;
}

void Requests::addRequest(const TrackerInfo& info) {
    auto next = state().copyWith();
    next.add(info);
    setState(std::move(next));
}

void Providers::setProvider(const std::optional<ExternalProvider>& provider) {
    if (!provider) return;
    const auto& list = state();
    auto it = std::find_if(list.begin(), list.end(), [&](const ExternalProvider& p) { return p.name == provider->name; });
    if (it == list.end()) return;
    auto next = list;
    next[static_cast<std::size_t>(it - list.begin())] = *provider;
    setState(std::move(next));
}

QFuture<void> Providers::syncProviders() {
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    return core.getExternalProviders().then(
        QCoreApplication::instance(), [this, token = ref().mountToken()](const std::vector<ExternalProvider>& list) {
            if (token.mounted()) setState(list);
        });
}

void DelayDataSource::setDelay(const Delay& delay) {
    const auto& map = state();
    std::optional<std::int64_t> current;
    if (auto url = map.find(delay.url); url != map.end()) {
        if (auto proxy = url->second.find(delay.name); proxy != url->second.end()) current = proxy->second;
    }
    if (current == delay.value) return;
    auto next = map;
    next[delay.url][delay.name] = delay.value;
    setState(std::move(next));
}

}  // namespace tessarin
