#pragma once

// Painted parts the ticket page and the creation dialog share: the pill
// (status and level badges, the close chip, the level choice) and the
// filled text box that grows with its lines.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace tessarin {

struct TicketPillStyle {
    static constexpr int height = 24;
    static constexpr int paddingX = 10;
    static constexpr double radius = 8;
    static constexpr int pixelSize = 12;
};

// Text in `content` on `fill`; colours are read at paint time. A pill with
// a tap action shows the pointing hand.
class TicketPill final : public QAbstractButton {
    Q_OBJECT
public:
    struct Colors {
        std::function<QColor()> fill;
        std::function<QColor()> content;
        std::function<QColor()> border;  // none: no border
    };
    TicketPill(const QString& text, Colors colors, bool tappable = false, int height = TicketPillStyle::height,
               QWidget* parent = nullptr);
    void setColors(Colors colors);
    // Text in its colour on the same colour at `alpha` (the badges: 0.15).
    static Colors tinted(QColor color, double alpha);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colors colors_;
    int height_;
};

struct TicketTextBoxStyle {
    static constexpr int paddingX = 14;
    static constexpr int paddingY = 10;
    static constexpr double radius = 12;
    static constexpr int pixelSize = 14;
};

// A multi-line entry on surfaceLow, framed only while it has the focus;
// from one line up to `maxLines` as the text wraps (Enter breaks the line).
class TicketTextBox final : public QWidget {
    Q_OBJECT
public:
    TicketTextBox(const QString& hint, int maxLines, QWidget* parent = nullptr);
    [[nodiscard]] QPlainTextEdit* editor() const { return editor_; }
    [[nodiscard]] QString text() const;
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    QPlainTextEdit* editor_;
    int maxLines_;
};

}  // namespace tessarin
