#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tessarin {

// The arguments that are links of the application's scheme, in order.
[[nodiscard]] QStringList appLinkArguments(const QStringList& arguments);

// The stream of links the application is opened with: those of its own
// command line and those later instances pass on. Links that arrive while
// nobody listens are kept and handed to the next listener, in order.
class AppLinkStream final : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const QString& link)>;

    using QObject::QObject;

    void push(const QString& link);
    // Replaces the listener; the kept links follow from the event loop.
    void listen(Listener listener);
    void stopListening();
    [[nodiscard]] bool hasListener() const { return bool(listener_); }
    [[nodiscard]] std::size_t keptCount() const { return kept_.size(); }

private:
    void deliverKept();

    Listener listener_;
    std::vector<QString> kept_;
    quint64 generation_ = 0;
};

// The process's stream, made on first use on the UI thread.
AppLinkStream& appLinkStream();

}  // namespace tessarin
