#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

namespace tessarin {

// The application's URL scheme.
inline constexpr char kAppLinkScheme[] = "tessarin";

// A failure to write the scheme's registration.
class UrlSchemeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes this executable the handler of "tessarin:" links. Throws
// UrlSchemeError when the registration cannot be written.
class UrlSchemePlatform {
public:
    virtual ~UrlSchemePlatform() = default;
    virtual void registerHandler() = 0;
};

// The XDG form: "<dataHome>/applications/tessarin-handler.desktop", hidden
// from menus, declaring x-scheme-handler/tessarin, and that file as the
// type's default in "<configHome>/mimeapps.list". Writes files directly: no
// shell, no helper programs.
class LinuxUrlSchemePlatform final : public UrlSchemePlatform {
public:
    LinuxUrlSchemePlatform(QString appName, QString executablePath, QString dataHome, QString configHome);

    void registerHandler() override;

    [[nodiscard]] QString handlerPath() const;
    [[nodiscard]] QString mimeAppsPath() const;
    [[nodiscard]] QByteArray handlerContent() const;

private:
    QString appName_;
    QString executablePath_;
    QString dataHome_;
    QString configHome_;
};

// Test double: counts registrations and keeps the command line a link would
// start, as the registry holds it: the quoted path and the quoted "%1".
class RecordingUrlSchemePlatform final : public UrlSchemePlatform {
public:
    explicit RecordingUrlSchemePlatform(QString executablePath) : executablePath_(std::move(executablePath)) {}
    void registerHandler() override {
        command = QLatin1Char('"') + executablePath_ + QStringLiteral("\" \"%1\"");
        ++registrations;
    }
    QString command;
    int registrations = 0;

private:
    QString executablePath_;
};

// The process-wide registration for this executable and the user's folders.
UrlSchemePlatform& urlSchemePlatform();

}  // namespace tessarin
