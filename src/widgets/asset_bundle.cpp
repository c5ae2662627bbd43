/*
 * Reads files as bytes on a worker thread and keeps successful reads in a hash. The continuation
 * runs in the application's thread and fills the hash there, before it calls the receiver's
 * callback. load does not look in the hash itself, so a caller that wants to avoid a second read
 * asks cached first.
 */
#include "widgets/asset_bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QtConcurrent>

// Q_INIT_RESOURCE must expand outside a namespace, hence this global helper.
static void initEmptyPictures() {
    Q_INIT_RESOURCE(empty_pictures);
}

namespace tessarin {

AssetBundle::AssetBundle() {
    initEmptyPictures();
}

AssetBundle& AssetBundle::instance() {
    static AssetBundle bundle;
    return bundle;
}

QString AssetBundle::resolve(const QString& name) {
    if (name.startsWith(u'/') || name.startsWith(u':')) return name;
    return QStringLiteral(":/") + name;
}

std::optional<QByteArray> AssetBundle::cached(const QString& name) const {
    const auto it = texts_.constFind(name);
    if (it == texts_.constEnd()) return std::nullopt;
    return *it;
}

void AssetBundle::load(const QString& name, QObject* receiver, std::function<void(std::optional<QByteArray>)> done) {
    const QString path = resolve(name);
    const QPointer<QObject> guard(receiver);
    // The application is the continuation's context: a receiver that dies
    // first would trip this Qt's context check, so it is guarded instead.
    QtConcurrent::run([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }).then(QCoreApplication::instance(), [this, name, guard, done = std::move(done)](std::optional<QByteArray> bytes) {
        // The key is the name as given, not the resolved path, so "x.svg" and ":/x.svg" make two
        // entries.
        if (bytes) texts_.insert(name, *bytes);
        if (guard) done(std::move(bytes));
    });
}

}  // namespace tessarin
