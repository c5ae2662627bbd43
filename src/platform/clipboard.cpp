/*
 * Puts text on the system clipboard through Qt, using one shared instance made on first use.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tessarin {

void SystemClipboard::setText(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

Clipboard& systemClipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

}  // namespace tessarin
