#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>

// The diagnostic cache files: "<token>-diag-cache-<yyyyMMdd-HHmmss>.log" in
// one folder, a new one after 1 MiB, at most three kept. Synchronous; the
// diagnostic log runs these on its write queue. Failures throw FileError.
namespace tessarin::diagnostic_files {

inline constexpr std::int64_t kRotateAbove = 1'048'576;
inline constexpr int kMaxFiles = 3;
inline constexpr std::int64_t kMaxAgeSeconds = 7 * 24 * 3600;
inline constexpr std::string_view kApplicationId = "com.bexlor.tessarin";

// The application id with every character other than an ASCII letter or digit
// as "-", lower-cased; "moravel" when nothing is left.
[[nodiscard]] QString fileToken(QString applicationId = QString::fromUtf8(kApplicationId.data(),
                                                                             kApplicationId.size()));
[[nodiscard]] QString cacheFileName(const QString& token, const QDateTime& at);
// The cache files of the folder in path order, which is their age order.
[[nodiscard]] QStringList cacheFiles(const QString& folder, const QString& token);

// Appends line and "\n" to the current file (or a new one named after `now`),
// then deletes the oldest files beyond the limit. Files are owner-only.
void appendLine(const QString& folder, const QString& token, const QByteArray& line, const QDateTime& now);
// Deletes the oldest cache files beyond the limit.
void applyLimit(const QString& folder, const QString& token);
// Deletes every plain file older than seven days (sub-folders stay), then
// applies the limit.
void cleanup(const QString& folder, const QString& token, const QDateTime& now);

}  // namespace tessarin::diagnostic_files
