#pragma once

// The system clipboard as the views use it. Tests hand in a recording fake.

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
    void setText(const QString& text) override;
};

// The clipboard the process uses.
[[nodiscard]] Clipboard& systemClipboard();

}  // namespace tessarin
