/*
 * Keeps named login values in one of two places behind a single interface, and picks which one at
 * opening. The keychain variant runs one blocking, time-limited job per entry. The file variant
 * loads a whole JSON object, changes it in memory and writes it back. In both, an absent entry
 * reads as none while a store that cannot be read throws, so callers can tell "no login" from
 * "store failed".
 */
#include "accel/auth/auth_store.h"

#include "common/app_path.h"
#include "common/file_ops.h"
#include "common/secret_store.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tessarin {
namespace {

// Entries are found again under this service name, so changing it would leave logins already
// stored unreachable.
const QString kService = QStringLiteral("Tessarin");


std::runtime_error keychainError(const char* what, const QKeychain::Job& job) {
    return std::runtime_error(std::string(what) + ": " + job.errorString().toStdString());
}

}  // namespace

KeychainAuthStore::KeychainAuthStore(std::chrono::milliseconds limit) : limit_(limit) {}

// The job deletes itself once finished, so nothing here frees it. Its error and text must be read
// before control returns to the event loop, and after a timeout it is not touched at all.
std::optional<std::string> KeychainAuthStore::read(const std::string& entry) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(QString::fromStdString(entry));
    if (!runKeychainJobBounded(job, limit_)) throw std::runtime_error("the keychain did not answer");
    if (job->error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job->error() != QKeychain::NoError) throw keychainError("keychain read failed", *job);
    return job->textData().toStdString();
}

// Runs one job per entry in key order, each with the full limit, so two entries can wait twice as
// long. A throw leaves the entries before it already applied.
void KeychainAuthStore::apply(const Changes& changes) {
    for (const auto& [entry, value] : changes) {
        QKeychain::Job* job = nullptr;
        if (value) {
            auto* write = new QKeychain::WritePasswordJob(kService);
            write->setTextData(QString::fromStdString(*value));
            job = write;
        } else {
            job = new QKeychain::DeletePasswordJob(kService);
        }
        job->setAutoDelete(true);
        job->setKey(QString::fromStdString(entry));
        if (!runKeychainJobBounded(job, limit_)) throw std::runtime_error("the keychain did not answer");
        // Removing an entry that is not there counts as done, so a repeated logout succeeds. The
        // same error on a write is still a failure.
        if (job->error() != QKeychain::NoError && !(job->error() == QKeychain::EntryNotFound && !value))
            throw keychainError(value ? "keychain write failed" : "keychain delete failed", *job);
    }
}

// An empty keychain passes this probe, because read() gives none for a missing entry. A timeout or
// any other keychain error makes it fail.
bool KeychainAuthStore::answers() {
    try {
        (void)read("auth_data");
        return true;
    } catch (...) {
        return false;
    }
}

// A given secret store is borrowed, not owned, and must outlive this object.
SealedFileAuthStore::SealedFileAuthStore(QString path, SecretStore* secrets)
    : path_(std::move(path)), secrets_(secrets) {}

SecretStore& SealedFileAuthStore::secrets() const { return secrets_ ? *secrets_ : secretStore(); }

namespace {
// A missing file reads as an empty object, which lets the first apply() create it. Damaged content
// throws instead, so apply() never replaces a file it could not understand.
nlohmann::json readSealed(const QString& path) {
    QFile file(path);
    if (!file.exists()) return nlohmann::json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("cannot read \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    nlohmann::json parsed = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!parsed.is_object()) throw FileError("\"" + path.toStdString() + "\" is damaged");
    return parsed;
}
}  // namespace

std::optional<std::string> SealedFileAuthStore::read(const std::string& entry) {
    const nlohmann::json stored = readSealed(path_);
    const auto value = stored.find(entry);
    if (value == stored.end() || !value->is_string()) return std::nullopt;
    const std::string sealed = value->get<std::string>();
    // Only sealed values are taken: a plain one was never written by us.
    if (!SecretStore::isProtected(sealed)) throw std::runtime_error("the entry \"" + entry + "\" is not sealed");
    // The entry name is passed here just as apply() passes it to protect(), and the two calls must
    // stay matched.
    auto plain = secrets().reveal(sealed, entry);
    if (!plain) throw std::runtime_error("the entry \"" + entry + "\" cannot be opened");
    return plain;
}

// Starts from the stored object, so entries not named in the changes survive. The file is written
// only after the loop, so a value that fails to seal leaves it as it was.
void SealedFileAuthStore::apply(const Changes& changes) {
    nlohmann::json stored = readSealed(path_);
    for (const auto& [entry, value] : changes) {
        if (value)
            stored[entry] = secrets().protect(*value, entry);
        else
            stored.erase(entry);
    }
    files::write(path_, QByteArray::fromStdString(stored.dump(2) + "\n"));
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The choice holds for the returned object: a keychain that fails later does not switch to the
// file. With the default limit, a silent keychain delays the fallback by about three seconds.
std::unique_ptr<AuthStore> openAuthStore(const QString& homeDir, std::chrono::milliseconds keychainLimit) {
    if (SecretStore::keychainReachable()) {
        auto keychain = std::make_unique<KeychainAuthStore>(keychainLimit);
        if (keychain->answers()) return keychain;
    }
    return std::make_unique<SealedFileAuthStore>(AppPath::join(homeDir, SealedFileAuthStore::fileName()));
}

}  // namespace tessarin
