#pragma once

#include "widgets/message_dialog.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tessarin {

// Imports a subscription URL as a new profile (the profiles actions do the
// download and the adding).
using AddProfileFromUrl = std::function<void(const QString& url)>;

// "Do you want to pass <url> Create Profile", the URL stressed.
[[nodiscard]] std::vector<MessageSpan> installConfigMessage(const QString& url);
// The "addProfile" dialog asking whether to import the URL.
[[nodiscard]] MessageDialog* makeInstallConfigDialog(const QString& url);

// The handler of install links: asks, and imports only on a confirm. The
// future finishes once the dialog has closed.
QFuture<void> handleInstallConfig(QWidget* context, const QString& url, AddProfileFromUrl addProfileFormURL);

}  // namespace tessarin
