#pragma once

// The system clipboard as the views use it. Tests hand in a recording fake.
// Header-only, so a view can use it without linking the whole platform area.

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace tessarin {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// The application's clipboard (needs a QGuiApplication).
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    }
};

// The clipboard the process uses.
[[nodiscard]] inline Clipboard& systemClipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

}  // namespace tessarin
