#include "support/fake_services.h"

#include "common/file_ops.h"

#include <QFile>
#include <QPromise>

#include <stdexcept>

namespace tessarin::test {

namespace {
template <typename T>
QFuture<T> failed(const std::string& message) {
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error(message)));
    promise.finish();
    return promise.future();
}
}  // namespace

QFuture<std::optional<QString>> FakeFilePicker::saveFileWithPath(const QString& fileName, const QString& path) {
    QFile file(path);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    requests.push_back({fileName, path, content});
    if (failure) return failed<std::optional<QString>>(*failure);
    QPromise<std::optional<QString>> promise;
    promise.start();
    if (chosen) {
        files::copy(path, *chosen);
        files::remove(path);
    }
    promise.addResult(chosen);
    promise.finish();
    return promise.future();
}

void ManualFrameTasks::frame() {
    auto due = std::exchange(pending_, {});
    for (auto& task : due) task();
}

QFuture<Brightness> FakePlatformBrightness::currentBrightness() {
    QPromise<Brightness> promise;
    promise.start();
    promise.addResult(answer);
    promise.finish();
    return promise.future();
}

QFuture<void> FakeStoredLogin::clear() {
    ++clears;
    if (onClear) onClear();
    if (failure) return failed<void>(*failure);
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace tessarin::test
