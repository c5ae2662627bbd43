#pragma once

// Recording stand-ins for what the state container is handed: the file
// picker, the frame clock, the platform brightness, the stored login and
// the application's exit.

#include "platform/file_dialogs.h"
#include "providers/app_services.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::test {

// Answers each save dialog with `chosen` (none: cancelled). A chosen path
// gets a copy of the file, as the real dialog does.
class FakeFilePicker final : public FilePicker {
public:
    struct Request {
        QString fileName;
        QString path;
        QByteArray content;  // the file's bytes when the dialog opened
    };

    std::optional<QString> chosen;
    std::optional<std::string> failure;
    std::vector<Request> requests;

    // What the open dialogs answer, in turn; none left: cancelled.
    std::deque<std::optional<PickedFile>> picks;
    int pickerOpened = 0;

    QFuture<std::optional<QString>> saveFileWithPath(const QString& fileName, const QString& path) override;
    QFuture<std::optional<PickedFile>> pickerFile(bool) override {
        ++pickerOpened;
        std::optional<PickedFile> next;
        if (!picks.empty()) {
            next = std::move(picks.front());
            picks.pop_front();
        }
        return QtFuture::makeReadyFuture(std::move(next));
    }
    // The other dialogs are cancelled.
    QFuture<std::optional<QString>> saveFile(const QString&, const QByteArray&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> pickerConfigQRCode() override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
};

// Answers each dialog with the next scripted choice (none: cancelled; none
// scripted: cancelled too) and records what it was opened with.
class FakeFileDialogs final : public FileDialogs {
public:
    struct Opened {
        std::string kind;  // "open", "image" or "save"
        QString directory;
        QString suggestedName;  // save dialogs only
    };

    std::deque<std::optional<QString>> choices;
    std::optional<std::string> failure;  // the next dialog fails with it
    std::vector<Opened> opened;

    QFuture<std::optional<QString>> openFile(const QString& directory) override;
    QFuture<std::optional<QString>> openImage(const QString& directory) override;
    QFuture<std::optional<QString>> saveFile(const QString& suggestedName, const QString& directory) override;

private:
    QFuture<std::optional<QString>> next(Opened opened);
};

// Frames happen when the test says so.
class ManualFrameTasks final : public FrameTasks {
public:
    void afterNextFrame(std::function<void()> task) override { pending_.push_back(std::move(task)); }
    // Runs what waited for this frame (not what it queues for the next one).
    void frame();
    [[nodiscard]] std::size_t pendingCount() const { return pending_.size(); }

private:
    std::deque<std::function<void()>> pending_;
};

class FakePlatformBrightness final : public PlatformBrightness {
public:
    Brightness answer = Brightness::light;
    QFuture<Brightness> currentBrightness() override;
};

class FakeStoredLogin final : public StoredLogin {
public:
    int clears = 0;
    std::optional<std::string> failure;
    // Runs at each clear, to record the order of events.
    std::function<void()> onClear;
    QFuture<void> clear() override;
};

class FakeApplicationExit final : public ApplicationExit {
public:
    int exits = 0;
    std::function<void()> onExit;
    void handleExit() override {
        ++exits;
        if (onExit) onExit();
    }
};

}  // namespace tessarin::test
