#pragma once

// The thread that owns the SQLite connection. Jobs run one at a time in the
// order they were queued; the connection opens (and the schema is prepared)
// at the first job.

#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tessarin {

class Connection;

class DatabaseThread final {
public:
    // The job gets the open connection, or the error that kept it from opening.
    using Job = std::function<void(Connection* connection, std::exception_ptr openError)>;
    explicit DatabaseThread(QString path);
    // Finishes the queued jobs, then closes the connection.
    ~DatabaseThread();
    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    void post(Job job);
    // Queues closing the connection, then runs done (on this thread); the
    // next job opens it again.
    void postClose(std::function<void()> done);

private:
    void loop();
    Connection* ensureOpen();

    QString path_;
    std::unique_ptr<Connection> connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    struct Entry {
        Job job;
        std::function<void()> closed;  // set for a close entry
        bool closes = false;
    };
    std::deque<Entry> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessarin
