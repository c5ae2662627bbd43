#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace tessarin {

// The one place that knows where the application's files live. It answers
// with full paths and touches no file, except ensureHomeDir().
class AppPath final {
public:
    struct Dirs {
        QString home;       // per-user application data
        QString downloads;  // initial folder of the file dialogs
        QString temporary;  // the platform's temporary folder
    };

    explicit AppPath(Dirs dirs, QString executableDir = {});

    // The platform's folders for this application; TESSARIN_HOME overrides
    // the home (used to run the application against a scratch folder).
    static Dirs platformDirs();

    QString homeDirPath() const { return dirs_.home; }
    QString databasePath() const { return join(dirs_.home, "database.sqlite"); }
    QString configFilePath() const { return join(dirs_.home, "config.yaml"); }
    QString sharedPreferencesPath() const { return join(dirs_.home, "shared_preferences.json"); }
    QString lockFilePath() const { return join(dirs_.home, "Moravel.lock"); }
    QString profilesPath() const { return join(dirs_.home, "profiles"); }
    QString getProfilePath(const QString& id) const { return join(profilesPath(), id + ".yaml"); }
    QString getProfilePath(std::int64_t id) const { return getProfilePath(QString::number(id)); }
    QString getProvidersRootPath() const { return join(profilesPath(), "providers"); }
    QString getProvidersDirPath(const QString& id) const { return join(getProvidersRootPath(), id); }
    QString getProvidersDirPath(std::int64_t id) const { return getProvidersDirPath(QString::number(id)); }
    QString scriptsDirPath() const { return join(dirs_.home, "scripts"); }
    QString getScriptPath(const QString& id) const { return join(scriptsDirPath(), id + ".js"); }
    QString getScriptPath(std::int64_t id) const { return getScriptPath(QString::number(id)); }
    QString diagnosticLogsPath() const { return join(dirs_.home, "diagnostic_logs"); }
    QString geodataPath(const QString& name) const { return join(dirs_.home, name); }

    // Scratch files live in the home's own folder, not the shared /tmp, so
    // other users can neither read nor pre-create them.
    QString tempDirPath() const { return join(dirs_.home, "tmp"); }
    // A fresh name on every call: "temp", the microsecond time and 8 letters
    // from the secure random source.
    QString tempFilePath() const;

    QString downloadDirPath() const { return dirs_.downloads; }
    QString platformTempDirPath() const { return dirs_.temporary; }

    QString executableDirPath() const;
    static QString executableExtension();
    QString corePath() const;
    QString helperPath() const;
    // The runner that evaluates each override script in a process of its own.
    QString scriptRunnerPath() const;

    // Creates the home (owner-only on POSIX) when missing and tightens an
    // existing one. False when it cannot be made.
    bool ensureHomeDir() const;

    static QString join(const QString& a, const QString& b);

private:
    Dirs dirs_;
    QString executableDir_;
};

// The process-wide instance; made from the platform's folders on first use
// unless start-up or a test installs one first.
AppPath& appPath();
void installAppPath(std::unique_ptr<AppPath> path);

}  // namespace tessarin
