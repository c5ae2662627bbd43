/*
 * Holds the settings as one JSON object in memory and brings the file up to date from background
 * jobs. A change edits memory under mutex_, takes the next generation number and queues a job, so
 * reads see it before the disk does. The job writes the newest content under writeMutex_, or does
 * nothing when an earlier job has already covered its generation. Where both locks are needed,
 * writeMutex_ is taken first. The process-wide instance is kept as a future, so callers can share
 * a load that is still running.
 */
#include "common/shared_preferences.h"

#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/file_ops.h"
#include "common/nesting_depth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace tessarin {
namespace {

using Json = SharedPreferences::Json;

[[noreturn]] void wrongKind(const std::string& key, const char* wanted, const Json& got) {
    throw StoreError("stored value of \"" + key + "\" is " + got.type_name() + ", not " + wanted);
}

}  // namespace

// The last suffix stays at the end: "a.b.json" becomes "a.b.damaged-<stamp>.json". The stamp has
// no colons, which Windows does not allow in file names.
QString SharedPreferences::damagedCopyPath(const QString& path, const QDateTime& when) {
    const QFileInfo info(path);
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-") + stamp +
                               (info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix()));
}

std::shared_ptr<SharedPreferences> SharedPreferences::load(const QString& path) {
    if (!QFileInfo::exists(path)) return std::shared_ptr<SharedPreferences>(new SharedPreferences(path, Json::object()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError("cannot read \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // Closed before the rename further down, since Windows generally refuses to rename an open
    // file.
    file.close();
    std::string damage;
    Json values;
    // Nesting depth is checked on the raw text, so input that is too deep never reaches the
    // parser. It counts as damage like any syntax error.
    if (auto tooDeep = jsonNestingError(std::string_view(bytes.constData(), bytes.size()))) {
        damage = "not valid JSON: " + *tooDeep;
    } else {
        try {
            values = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
            // Valid JSON such as [1] or 5 is damage too, because everything else here looks values
            // up by key.
            if (!values.is_object()) damage = "does not hold a JSON object";
        } catch (const Json::exception& e) {
            damage = std::string("not valid JSON: ") + e.what();
        }
    }
    if (damage.empty()) return std::shared_ptr<SharedPreferences>(new SharedPreferences(path, std::move(values)));

    // The settings start over from the defaults, but what the file held stays
    // on disk under a name of its own for the user (or support) to look at.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString aside = damagedCopyPath(path, now);
    // The stamp counts whole seconds, so two damaged files within one second would get the same
    // name. The number goes before the suffix, as in "-2.json", and each round starts again from
    // the plain name so that numbers do not pile up.
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        const QFileInfo info(damagedCopyPath(path, now));
        aside = info.dir().filePath(info.completeBaseName() + QStringLiteral("-%1.").arg(n) + info.suffix());
    }
    // Starting empty with the file still in place would let the next change overwrite it, so this
    // gives up instead.
    if (!QFile::rename(path, aside)) {
        throw StoreError("\"" + path.toStdString() + "\" is " + damage + ", and it could not be moved aside");
    }
    diagnosticLog().event("Preferences", "store_damaged", DiagnosticLogLevel::warning, "kept", {},
                          Json{{"path", path.toStdString()}, {"keptAs", aside.toStdString()}, {"reason", damage}});
    return std::shared_ptr<SharedPreferences>(new SharedPreferences(path, Json::object(), aside));
}

QFuture<std::shared_ptr<SharedPreferences>> SharedPreferences::open(const QString& path) {
    return QtConcurrent::run([path]() -> std::shared_ptr<SharedPreferences> {
        try {
            return load(path);
        } catch (...) {
            // Nothing may escape into the future, where asking for the result would throw. Callers
            // have to check for nullptr.
            diagnosticLog().exception("Preferences", "open_store", std::current_exception(), "failed", {},
                                      Json{{"path", path.toStdString()}});
            return nullptr;
        }
    });
}

std::optional<Json> SharedPreferences::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    // A stored JSON null reads as absent, although containsKey() and keys() still report it. The
    // result is a copy, so it stays valid after the lock is released.
    if (it == values_.end() || it->is_null()) return std::nullopt;
    return *it;
}

std::optional<std::string> SharedPreferences::getString(const std::string& key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongKind(key, "a text", *value);
    return value->get<std::string>();
}

std::optional<std::int64_t> SharedPreferences::getInt(const std::string& key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    // There is no conversion: a stored 3.0 is a floating-point number and throws here.
    if (!value->is_number_integer()) wrongKind(key, "an integer", *value);
    return value->get<std::int64_t>();
}

std::optional<bool> SharedPreferences::getBool(const std::string& key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongKind(key, "a boolean", *value);
    return value->get<bool>();
}

bool SharedPreferences::containsKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::vector<std::string> SharedPreferences::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The keys come in insertion order, which ordered_json keeps.
    for (auto it = values_.begin(); it != values_.end(); ++it) out.push_back(it.key());
    return out;
}

QFuture<bool> SharedPreferences::setString(const std::string& key, const std::string& value) {
    // Capturing by reference is fine because change() runs the edit before it returns; only the
    // file write happens later.
    return change([&](Json& values) { values[key] = value; });
}

QFuture<bool> SharedPreferences::setInt(const std::string& key, std::int64_t value) {
    return change([&](Json& values) { values[key] = value; });
}

QFuture<bool> SharedPreferences::setBool(const std::string& key, bool value) {
    return change([&](Json& values) { values[key] = value; });
}

QFuture<bool> SharedPreferences::remove(const std::string& key) {
    // Removing a key that is not there still counts as a change and queues a write.
    return change([&](Json& values) { values.erase(key); });
}

QFuture<bool> SharedPreferences::clear() {
    return change([](Json& values) { values = Json::object(); });
}

// The edit runs with mutex_ held, so it must not call other methods of this store that lock it.
QFuture<bool> SharedPreferences::change(const std::function<void(Json&)>& edit) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        edit(values_);
        // Numbered under the same lock as the edit, so content taken at generation 5 holds changes
        // 1 to 5.
        generation = ++generation_;
    }
    // The job shares ownership, so the store outlives a pending write even if all other owners let
    // go.
    return QtConcurrent::run([self = shared_from_this(), generation] { return self->persist(generation); });
}

// Each write takes the newest content, so the file never goes back to an
// older state whatever order the jobs run in, and a burst of changes costs
// one write for all those already taken in by an earlier job.
bool SharedPreferences::persist(std::uint64_t generation) {
    std::lock_guard writing(writeMutex_);
    // Say changes 1, 2 and 3 are made before the first job takes its snapshot. That job writes all
    // three and records 3, and the other two return its outcome without touching the file.
    if (writtenGeneration_ >= generation) return lastWriteOk_;
    std::string text;
    std::uint64_t snapshot = 0;
    {
        // Held only while the text is made, so reads and changes do not wait for the disk.
        std::lock_guard lock(mutex_);
        text = values_.dump();
        snapshot = generation_;
    }
    try {
        files::write(path_, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        lastWriteOk_ = true;
    } catch (...) {
        diagnosticLog().exception("Preferences", "write_store", std::current_exception(), "failed", {},
                                  Json{{"path", path_.toStdString()}});
        lastWriteOk_ = false;
    }
    // Recorded after a failure as well: jobs already covered report false without trying again,
    // and the next change brings a new attempt.
    writtenGeneration_ = snapshot;
    return lastWriteOk_;
}

namespace {

std::mutex& sharedInstanceMutex() {
    static std::mutex m;
    return m;
}

std::optional<QFuture<std::shared_ptr<SharedPreferences>>>& sharedInstanceSlot() {
    static std::optional<QFuture<std::shared_ptr<SharedPreferences>>> slot;
    return slot;
}

}  // namespace

QFuture<std::shared_ptr<SharedPreferences>> sharedPreferences() {
    std::lock_guard lock(sharedInstanceMutex());
    auto& slot = sharedInstanceSlot();
    // The lock covers only starting the load, not waiting for it. A load that failed stays in the
    // slot as nullptr, and later callers get the same until another store is installed.
    if (!slot) slot = SharedPreferences::open(appPath().sharedPreferencesPath());
    return *slot;
}

// Passing nullopt empties the slot, so the next sharedPreferences() call opens the file again.
// Holders of the earlier store keep it alive.
void installSharedPreferences(std::optional<QFuture<std::shared_ptr<SharedPreferences>>> store) {
    std::lock_guard lock(sharedInstanceMutex());
    sharedInstanceSlot() = std::move(store);
}

}  // namespace tessarin
