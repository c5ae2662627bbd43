#pragma once

// Pictures for support tickets: picked, checked against the 5 MB limit,
// decoded and written again (so what the file carries besides its pixels,
// a location among it, never leaves the machine), then posted to the
// deployment's image host with the remote configuration's key. The key
// goes only into that request: never into a log line or a message.
//
//   pickAndUploadTicketImage(this, ports.picker, key, {
//       .started = [] { ... }, .uploaded = [](QString url) { ... },
//       .failed = [](QString message) { snackBars->showFailure(message); }});

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessarin {

class FilePicker;

namespace ticketimage {

inline constexpr std::int64_t kMaxFileBytes = 5 * 1024 * 1024;
inline constexpr const char* kTooLarge = "图片不能超过 5MB";
inline constexpr const char* kUploading = "正在上传图片...";
inline constexpr const char* kUploaded = "图片上传成功";
inline constexpr const char* kFailedPrefix = "图片上传失败: ";
inline constexpr const char* kHostRefused = "Exception: 上传失败";

// The picture decoded (orientation applied) and encoded again: JPEG stays
// JPEG, anything else becomes PNG. None when the bytes do not decode.
[[nodiscard]] std::optional<QByteArray> reencoded(const QByteArray& file);
// The Markdown link the upload inserts.
[[nodiscard]] QString markdownLink(const QString& url);
// The key read from the remote configuration held now; empty without one.
[[nodiscard]] QString hostKey();

}  // namespace ticketimage

struct TicketImageCallbacks {
    // The file passed the size check; the upload begins.
    std::function<void()> started;
    std::function<void(const QString& url)> uploaded;
    // The whole text for the user.
    std::function<void(const QString& message)> failed;
};

// Nothing runs once `context` is gone; a cancelled pick runs nothing.
void pickAndUploadTicketImage(QObject* context, FilePicker& picker, const QString& key, TicketImageCallbacks callbacks);

}  // namespace tessarin
