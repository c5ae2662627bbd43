#pragma once

// The key-value store behind the settings: one JSON object in one file
// ("shared_preferences.json" in the home), loaded whole when opened and
// rewritten whole after every change. Keys are stored as they are given.

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

// A stored value of another kind than the one asked for, or a file that is
// not a JSON object.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SharedPreferences final : public std::enable_shared_from_this<SharedPreferences> {
public:
    using Json = nlohmann::ordered_json;

    // Reads the file; a missing file is an empty store. Throws FileError when
    // it cannot be read. A file that is not one JSON object is moved aside
    // (keptAside() names where) and the store starts empty; StoreError when
    // it cannot be moved, so nothing is lost either way.
    [[nodiscard]] static std::shared_ptr<SharedPreferences> load(const QString& path);
    // load() on the thread pool; the future holds nullptr when opening failed
    // (the reason is written to the diagnostic log).
    [[nodiscard]] static QFuture<std::shared_ptr<SharedPreferences>> open(const QString& path);

    // Reads answer at once from memory; absent when the key is missing.
    // A value of another kind throws StoreError.
    [[nodiscard]] std::optional<std::string> getString(const std::string& key) const;
    [[nodiscard]] std::optional<std::int64_t> getInt(const std::string& key) const;
    [[nodiscard]] std::optional<bool> getBool(const std::string& key) const;
    [[nodiscard]] std::optional<Json> get(const std::string& key) const;
    [[nodiscard]] bool containsKey(const std::string& key) const;
    [[nodiscard]] std::vector<std::string> keys() const;

    // Writes change what reads return at once; the future says whether the
    // file was then written (false when it could not be).
    QFuture<bool> setString(const std::string& key, const std::string& value);
    QFuture<bool> setInt(const std::string& key, std::int64_t value);
    QFuture<bool> setBool(const std::string& key, bool value);
    QFuture<bool> remove(const std::string& key);
    QFuture<bool> clear();

    [[nodiscard]] QString path() const { return path_; }
    // Where a damaged file was moved when this store was loaded; empty when
    // the file was sound.
    [[nodiscard]] QString keptAside() const { return keptAside_; }
    // "<name>.damaged-<UTC time>.json" beside the file.
    [[nodiscard]] static QString damagedCopyPath(const QString& path, const QDateTime& when);

private:
    SharedPreferences(QString path, Json values, QString keptAside = {})
        : path_(std::move(path)), keptAside_(std::move(keptAside)), values_(std::move(values)) {}
    QFuture<bool> change(const std::function<void(Json&)>& edit);
    bool persist(std::uint64_t generation);

    const QString path_;
    const QString keptAside_;
    mutable std::mutex mutex_;  // guards values_ and generation_
    Json values_;
    std::uint64_t generation_ = 0;  // counts changes
    std::mutex writeMutex_;  // one file write at a time; guards the two below
    std::uint64_t writtenGeneration_ = 0;
    bool lastWriteOk_ = true;
};

// The process-wide store at appPath().sharedPreferencesPath(), opened on first
// use and never again during the run (unless start-up or a test installs a
// different one).
QFuture<std::shared_ptr<SharedPreferences>> sharedPreferences();
void installSharedPreferences(std::optional<QFuture<std::shared_ptr<SharedPreferences>>> store);

}  // namespace tessarin
