#pragma once

#include <QByteArray>
#include <QException>
#include <QFile>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessarin {

// A file system operation that failed; the message names the path and the
// system's reason. Derives from QException so a QFuture carries it as is.
class FileError : public QException {
public:
    explicit FileError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    void raise() const override { throw *this; }
    FileError* clone() const override { return new FileError(*this); }

private:
    std::string message_;
};

// The synchronous forms, for worker code; each throws FileError.
namespace files {

// Deletes a file, link or folder when there is one; a folder with content
// only when recursive. A missing entry is no error.
void remove(const QString& path, bool recursive = false);
// Writes the whole content to a temporary file beside the target and renames
// it over the target, so a crash or a failed write leaves the old file whole.
// Missing parent folders are created; files in the home are owner-only.
void write(const QString& path, const QByteArray& bytes);
// The same, with the content written by a function; when it throws, the old
// file stays as it was and the error passes on.
void writeWith(const QString& path, const std::function<void(QIODevice& out)>& produce);
// Copies a file the same way. A missing source fails and creates nothing.
void copy(const QString& source, const QString& target);
// Creates a folder and its missing parents readable by the owner alone
// (0700); folders already there keep their mode.
void makeOwnerOnlyPath(const QString& folder);

}  // namespace files

// The asynchronous forms: run on the thread pool, finish when the file system
// operation has, and carry FileError on failure.
QFuture<void> safeDelete(const QString& path, bool recursive = false);
QFuture<QString> safeWriteAsBytes(const QString& path, const QByteArray& bytes);
QFuture<QString> safeWriteAsString(const QString& path, std::string_view text);
QFuture<QString> safeCopy(const QString& source, const QString& target);

// A scratch file in the home's own temp folder: a fresh unguessable name,
// created exclusively (never an existing file or link) and owner-only.
// Removed when the object goes away.
class TempFile final {
public:
    // Throws FileError when the file cannot be created.
    [[nodiscard]] static TempFile create();

    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&&) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] QString path() const;
    // Open for reading and writing at creation.
    [[nodiscard]] QFile& file() { return *file_; }

private:
    explicit TempFile(std::unique_ptr<QFile> file) : file_(std::move(file)) {}
    void discard();

    std::unique_ptr<QFile> file_;
};

}  // namespace tessarin
