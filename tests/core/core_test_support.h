/*
 * Hand-driven test doubles around a CoreService: an IPC layer that pushes frames and records what
 * is sent, a log sink and an event sink. They check nothing themselves; a test reads their state
 * afterwards.
 */
#pragma once

#include "common/print.h"
#include "core/core_service.h"
#include "platform/native_ipc.h"

#include <QFuture>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tessarin::test {

// An IPC layer the test drives by hand: it pushes frames and reads what
// the code under test sent.
class FakeIpc final : public IpcLib {
public:
    // A start replaces the stream, so frames pushed later go to the newest one. With failStart it
    // throws before the count or the stream changes.
    std::shared_ptr<IpcFrameStream> restartIpcServer(const QString& pipeName) override {
        if (failStart) throw IpcError("cannot listen on " + pipeName.toStdString());
        ++starts;
        stream = std::make_shared<IpcFrameStream>();
        return stream;
    }
    QFuture<void> sendIpcMessage(const QByteArray& message) override {
        sent.push_back(message);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> stopIpcServer() override {
        ++stops;
        return QtFuture::makeReadyFuture();
    }

    // Needs a server started before, since stream is null until then.
    void push(IpcFrameType type, const QByteArray& payload = {}) { pushRaw(makeIpcFrame(type, payload)); }
    void pushRaw(const QByteArray& frame) { emit stream->frame(frame); }
    void data(const QByteArray& payload) { push(IpcFrameType::data, payload); }

    std::shared_ptr<IpcFrameStream> stream;
    std::vector<QByteArray> sent;
    bool failStart = false;
    int starts = 0;
    int stops = 0;
};

// Log lines with their levels.
class LevelLog {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    // The attached callback holds this, so the destructor has to detach it and copying is off.
    LevelLog() {
        CommonPrint::attach([this](LogLevel level, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, text});
        });
    }
    ~LevelLog() { CommonPrint::attach({}); }
    LevelLog(const LevelLog&) = delete;
    LevelLog& operator=(const LevelLog&) = delete;

    // Gives a copy, so a caller can walk it unlocked while another thread logs. starting relies on
    // this and takes no lock itself: one thread must not lock this mutex twice.
    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that start with "[APP] " + prefix.
    std::vector<Line> starting(const std::string& prefix) const {
        std::vector<Line> out;
        for (auto& line : lines()) {
            if (line.text.rfind("[APP] " + prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Collects the events the service hands on.
struct EventRecorder final : CoreEventSink {
    void sendEvent(const CoreEvent& event) override { events.push_back(event); }
    std::vector<CoreEvent> events;
};

}  // namespace tessarin::test
