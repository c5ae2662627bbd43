#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tessarin {

// The application's bundled files (compiled-in resources) read as bytes.
// A file is read once, on a worker, and then served from memory.
class AssetBundle final {
public:
    static AssetBundle& instance();

    // Where an asset name lives: "assets/x.svg" is the bundled ":/assets/x.svg";
    // an absolute or resource path is taken as it is.
    [[nodiscard]] static QString resolve(const QString& name);

    // The bytes when they have been read already.
    [[nodiscard]] std::optional<QByteArray> cached(const QString& name) const;
    // Reads the asset on a worker and hands the bytes (none when it cannot be
    // read) to `done` on the UI thread, unless `receiver` is gone by then.
    // Failures are not kept, so a later call tries again.
    void load(const QString& name, QObject* receiver, std::function<void(std::optional<QByteArray>)> done);
    // Forgets what was read (tests).
    void clear() { texts_.clear(); }

private:
    AssetBundle();
    QHash<QString, QByteArray> texts_;
};

}  // namespace tessarin
