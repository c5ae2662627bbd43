/*
 * Turns what the core delivers into new holder states. Log lines, requests and single provider
 * changes are made on a copy, which setState then stores. Delays take one more step:
 * DelayDataSource listens to its own provider, and route hands the stored value to the DelayCell
 * objects registered under that key, which attach in build() and detach on dispose. Callbacks that
 * use a holder later check a mount token first.
 */
#include "providers/runtime/core_lists.h"

#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/file_ops.h"
#include "core/worker_tasks.h"
#include "models/app_log_sink.h"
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

// The promise is shared because the continuations outlive this call. Each way out has to finish
// it, through fail or with a result, or the caller would wait forever.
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
        // Looked up before the worker starts, so a missing picker fails the future without
        // encoding the logs first.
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
                // The picker gets only the path, so text still in QFile's buffer would be missing
                // from the saved file. A short write or a failed flush therefore ends the export.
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
    // The iterator points into the stored list, so its distance from the beginning is used to
    // reach the same slot in the copy.
    next[static_cast<std::size_t>(it - list.begin())] = *provider;
    setState(std::move(next));
}

// The core is looked up outside the future, so an error thrown there goes straight to the caller.
QFuture<void> Providers::syncProviders() {
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    return core.getExternalProviders().then(
        QCoreApplication::instance(), [this, token = ref().mountToken()](const std::vector<ExternalProvider>& list) {
            if (token.mounted()) setState(list);
        });
}

// Uses find on both levels, so a lookup never inserts an entry; an unknown URL or name gives none.
std::optional<std::int64_t> DelayDataSource::valueAt(const DelayMap& map, const DelayCellKey& key) {
    if (auto url = map.find(key.url); url != map.end()) {
        if (auto proxy = url->second.find(key.name); proxy != url->second.end()) return proxy->second;
    }
    return std::nullopt;
}

void DelayDataSource::setDelay(const Delay& delay) {
    const DelayCellKey key{delay.url, delay.name};
    // With 120 stored, another 120 ends here without copying the map; 95 goes on to be stored and
    // routed.
    if (valueAt(state(), key) == delay.value) return;
    auto next = state();
    next[delay.url][delay.name] = delay.value;
    // Set only around setState, so a route call made during the store tells the cells of this key
    // and skips the rest of the table.
    changing_ = key;
    setState(std::move(next));
    changing_.reset();
}

void DelayDataSource::attach(const DelayCellKey& key, DelayCell* cell) {
    // The first cell starts the one subscription that later cells share; detach leaves it running.
    if (!routing_.isActive()) {
        routing_ = ref().container().listen(delayDataSourceProvider,
                                            [this](const auto&, const DelayMap& next) { route(next); });
    }
    cells_[key].push_back(cell);
}

void DelayDataSource::detach(const DelayCellKey& key, DelayCell* cell) {
    auto it = cells_.find(key);
    if (it == cells_.end()) return;
    std::erase(it->second, cell);
    if (it->second.empty()) cells_.erase(it);
}

void DelayDataSource::route(const DelayMap& next) {
    auto tell = [&](const DelayCellKey& key, const std::vector<DelayCell*>& cells) {
        const auto value = valueAt(next, key);
        // Walks a copy of the vector, so an attach or detach set off by setState does not
        // invalidate the loop's iterators.
        for (DelayCell* cell : std::vector<DelayCell*>(cells)) cell->setState(value);
    };
    if (changing_) {
        if (auto it = cells_.find(*changing_); it != cells_.end()) tell(it->first, it->second);
        return;
    }
    // A whole new table (emptied, seeded): every live cell looks again; the
    // unchanged ones are not heard.
    const auto keys = cells_;
    for (const auto& [key, cells] : keys) tell(key, cells);
}

std::optional<std::int64_t> DelayCell::build() {
    const auto key = ref().key<DelayCellKey>();
    auto& source = ref().holder(delayDataSourceProvider);
    source.attach(key, this);
    ref().onDispose([&source, key, this] { source.detach(key, this); });
    // Gives only the starting value; later ones arrive when route calls setState on this cell.
    return DelayDataSource::valueAt(source.state(), key);
}

void attachAppLog(StateContainer& container) {
    CommonPrint::attach(appLogSink(container.holder(logsProvider).adder()));
}

}  // namespace tessarin
