#pragma once

#include "common/text_style.h"

#include <QAbstractButton>
#include <QMarginsF>
#include <QPointer>

#include <functional>
#include <optional>

namespace tessarin {

// Sizes of the standard list row.
struct ListTileStyle {
    static constexpr double horizontalTitleGap = 16;
    static constexpr double minLeadingWidth = 24;
    static constexpr double oneLineHeight = 56;
    static constexpr double twoLineHeight = 72;
    static constexpr double minVerticalPadding = 12;
};

enum class ListTileTitleAlignment { center, top };

// A wrapping text in a style of the type scale; the colour comes from the
// style, else from the palette's window text.
class TileText final : public QWidget {
    Q_OBJECT
public:
    TileText(QString text, TextStyle style, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }
    void setStyle(TextStyle style);
    [[nodiscard]] const TextStyle& style() const { return style_; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextStyle style_;
};

struct ListTileOptions {
    QMarginsF padding{16, 0, 16, 0};
    std::optional<double> horizontalTitleGap;  // none: the standard gap
    double minVerticalPadding = ListTileStyle::minVerticalPadding;
    std::optional<double> minHeight;  // none: 56, or 72 with a subtitle
    ListTileTitleAlignment titleAlignment = ListTileTitleAlignment::center;
};

// The Material list row: leading slot, title, optional subtitle, trailing
// slot. It reacts (state layer, click) only while it has a tap action.
class ListTile : public QAbstractButton {
    Q_OBJECT
public:
    ListTile(QWidget* title, QWidget* subtitle = nullptr, ListTileOptions options = {}, QWidget* parent = nullptr);

    void setLeading(QWidget* leading);
    void setTrailing(QWidget* trailing);
    [[nodiscard]] QWidget* leading() const { return leading_; }
    [[nodiscard]] QWidget* trailing() const { return trailing_; }
    [[nodiscard]] QWidget* title() const { return title_; }
    [[nodiscard]] QWidget* subtitle() const { return subtitle_; }
    [[nodiscard]] const ListTileOptions& options() const { return options_; }
    void setOptions(ListTileOptions options);
    void setTapAction(std::function<void()> onTap);
    [[nodiscard]] bool isActive() const { return static_cast<bool>(onTap_); }
    // Paints the state layer (off when a card around it paints its own).
    void setPaintsStateLayer(bool on) { paintsStateLayer_ = on; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // Where the parts go for a row of this size.
    struct Placement {
        QRect leading, title, subtitle, trailing;
    };
    [[nodiscard]] Placement placement(QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    [[nodiscard]] double gap() const;
    [[nodiscard]] int textWidth(int width) const;
    [[nodiscard]] int minHeight() const;

    QPointer<QWidget> title_;
    QPointer<QWidget> subtitle_;
    QPointer<QWidget> leading_;
    QPointer<QWidget> trailing_;
    ListTileOptions options_;
    std::function<void()> onTap_;
    bool paintsStateLayer_ = true;
};

// The title and subtitle texts in the row styles: title in body-large on
// surface, subtitle in body-medium on surface-variant.
[[nodiscard]] TileText* tileTitle(const QString& text);
[[nodiscard]] TileText* tileSubtitle(const QString& text);

}  // namespace tessarin
