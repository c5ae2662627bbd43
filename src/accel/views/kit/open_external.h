#pragma once

// Opens a link of the service views in the user's browser: only https, or
// http to the loopback address (the panel stand-in). Anything else (ftp:,
// file:, javascript:, a relative or malformed address) is refused before
// the launcher sees it, and logged with its scheme and host only, so no
// path or query (a payment token) reaches the log.
//
//   if (!openExternal(ports.launcher, url))
//       host->showMessage(cannotOpenLinkText(url));
//
// Without a browser the user still needs the address (to pay, to reach
// support): where the desktop failed, the views offer to copy it.

#include <QString>

#include <string>

namespace tessarin {

class UrlLauncher;

// The longest address handed to the browser: it goes on the browser's
// command line, which carries at most 32 Ki characters on some systems and
// 128 KiB in one argument on Linux. A longer one fails as the desktop would.
inline constexpr qsizetype kMaxOpenedUrlCharacters = 32 * 1024;

// The fixed text a view shows when a link cannot be opened.
inline constexpr const char* kCannotOpenLink = "无法打开链接";
inline constexpr const char* kCopyLink = "复制链接";
inline constexpr const char* kLinkCopied = "链接已复制";

// "无法打开链接: " followed by the address.
[[nodiscard]] QString cannotOpenLinkText(const QString& url);

enum class OpenOutcome {
    opened,
    refused,  // not an address we hand out: nothing to offer either
    failed,   // a sound address the desktop could not open: worth copying
};

[[nodiscard]] OpenOutcome openExternalLink(UrlLauncher& launcher, const QString& url);

// True when the launcher took the address; false when it was refused here
// or the desktop could not open it.
[[nodiscard]] bool openExternal(UrlLauncher& launcher, const QString& url);
[[nodiscard]] bool openExternal(UrlLauncher& launcher, const std::string& url);

}  // namespace tessarin
