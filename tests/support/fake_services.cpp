/*
 * Answers the application's service calls from values a test sets beforehand. The futures returned
 * here are already finished, carrying either the scripted result or the scripted failure wrapped
 * in a std::runtime_error, so callers need not wait for another thread. Frame tasks are the
 * exception: they sit in a queue until the test runs a frame.
 */
#include "support/fake_services.h"

#include "common/file_ops.h"

#include <QFile>
#include <QPromise>

#include <stdexcept>

namespace tessarin::test {

namespace {
template <typename T>
QFuture<T> failed(const std::string& message) {
    // The exception must be stored before finish(), because a finished promise accepts no further
    // outcome.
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
    // Read before the move below, which removes the source; an unreadable file is recorded with
    // empty content.
    if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    requests.push_back({fileName, path, content});
    // The failure stays set for later calls, and the source file is left where it was.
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

QFuture<std::optional<QString>> FakeFileDialogs::openFile(const QString& directory) {
    return next({"open", directory, {}});
}

QFuture<std::optional<QString>> FakeFileDialogs::openImage(const QString& directory) {
    return next({"image", directory, {}});
}

QFuture<std::optional<QString>> FakeFileDialogs::saveFile(const QString& suggestedName, const QString& directory) {
    return next({"save", directory, suggestedName});
}

QFuture<std::optional<QString>> FakeFileDialogs::next(Opened entry) {
    opened.push_back(std::move(entry));
    // The exchange clears the failure, so one dialog fails and the next is answered normally.
    // Returning here leaves the queued choices untouched.
    if (auto message = std::exchange(failure, std::nullopt)) return failed<std::optional<QString>>(*message);
    std::optional<QString> choice;
    if (!choices.empty()) {
        choice = choices.front();
        choices.pop_front();
    }
    return QtFuture::makeReadyFuture(choice);
}

void ManualFrameTasks::frame() {
    // The queue is emptied before the tasks run, so a task that queues another adds to the next
    // frame and not to the deque being iterated.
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
    // Counted and reported before the failure check, so a failing clear is recorded too.
    if (onClear) onClear();
    if (failure) return failed<void>(*failure);
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace tessarin::test
