#pragma once

// Small painted controls of the service views, in the service palette (read
// afresh at every paint, so both brightnesses follow without a rebuild).

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

class QLabel;
class QMenu;
class QPainter;
class QVBoxLayout;

namespace tessarin {

class CommonScaffold;
struct ScaffoldOptions;

class AuthSpinner;
struct AppShadow;

struct ServiceCardStyle {
    static constexpr double radius = 16;
    static constexpr int padding = 16;
    // Room kept around the card for its shadow.
    static constexpr int shadowMargin = 4;
};

// Each shadow of a set as a few widening, fading outlines of the shape.
// A label of plain text (never read as markup) in the font and colour given.
QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, bool wordWrap = false);

// A service page's scaffold on the page colour, filling `page` edge to edge.
CommonScaffold* fillWithServiceScaffold(QWidget* page, QWidget* body, ScaffoldOptions options);

// An icon the size of a small label, in the colour `color` gives at each
// paint (so it follows the brightness).
QWidget* serviceIcon(const QString& name, std::function<QColor()> color, int size = 18);

// The icon tile at the head of a sheet (a plan's benefits, a purchase).
QWidget* serviceHeadTile(const QString& icon);

// A page's empty state: a large icon on a surfaceLow tile and a text under
// it, centred; in `ink` when given, else the tertiary icon over the
// secondary text.
QWidget* emptyStateView(const QString& icon, const QString& text, std::function<QColor()> ink = {});
// `child` centred in a column that fills the page.
QWidget* centredView(QWidget* child);
// A page's loading state: the spinner, centred.
QWidget* loadingView();

// Shadows around a rounded shape: soft layers drawn once per size and look,
// then copied. paintShadowLayers draws the layers themselves each time.
void paintShadows(QPainter& painter, const QRectF& shape, double radius, const std::vector<AppShadow>& shadows);
void paintShadowLayers(QPainter& painter, const QRectF& shape, double radius, const std::vector<AppShadow>& shadows);
// A card of the service views: cardShadow, the surface fill, a border.
void paintServiceCard(QPainter& painter, const QRectF& box, double radius = ServiceCardStyle::radius);

// A widget painted as a service card inside its shadow margin; children go
// inside the padding.
class ServiceCard : public QWidget {
    Q_OBJECT
public:
    explicit ServiceCard(QWidget* parent = nullptr);
    // The card's box inside the shadow margin.
    [[nodiscard]] QRectF cardRect() const;
    // A column laid straight into the card: the card's own margins already
    // hold its shadow and padding.
    QVBoxLayout* column(int spacing = 12);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct ServiceButtonStyle {
    static constexpr int height = 40;
    static constexpr int paddingX = 16;
    static constexpr int iconSize = 18;
    static constexpr int iconGap = 8;
    static constexpr double radius = 12;
    static constexpr int pixelSize = 14;
    static constexpr int weight = 600;
    // State layers: hover and press over the button's content colour.
    static constexpr double hoverOpacity = 0.08;
    static constexpr double pressOpacity = 0.12;
};

// A button of the service views:
//   filled   primaryAction fill, onPrimaryAction label (the main action)
//   outlined border outline, textPrimary label
//   text     no fill, textPrimary label (dialog and snack bar actions)
// `setLabelColor` overrides the label colour (a red "取消订单", the white
// action of a coloured snack bar). Busy: a spinner instead of the icon,
// and taps are ignored.
class ServiceButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { filled, outlined, text };
    ServiceButton(const QString& text, Look look, QWidget* parent = nullptr);

    void setIconName(const QString& name);
    void setLabelColor(std::function<QColor()> color) { labelColor_ = std::move(color); }
    // The fill of a filled button (primaryAction unless set).
    void setFillColor(std::function<QColor()> color) { fillColor_ = std::move(color); }
    // An outline around a filled button (none unless set).
    void setBorderColor(std::function<QColor()> color) { borderColor_ = std::move(color); }
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return busy_; }
    [[nodiscard]] Look look() const { return look_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QColor contentColor() const;
    Look look_;
    QString iconName_;
    std::function<QColor()> labelColor_;
    std::function<QColor()> fillColor_;
    std::function<QColor()> borderColor_;
    bool hovered_ = false;
    bool busy_ = false;
    AuthSpinner* spinner_;
};

// A rounded box with an icon and a wrapped text on a tint (a coupon that
// applies, an error, a payment's status); colours are read at paint time.
class ServiceNoteBox final : public QWidget {
    Q_OBJECT
public:
    struct Colors {
        std::function<QColor()> fill;
        std::function<QColor()> content;
        // None: no border.
        std::function<QColor()> border;
    };
    ServiceNoteBox(const QString& icon, Colors colors, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString text() const;
    void setIconName(const QString& icon);
    void setColors(Colors colors);
    // Where the icon is painted: beside the text's first line.
    [[nodiscard]] QRectF iconRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    Colors colors_;
    QLabel* text_;
};

// A drop-down menu in the service palette of the moment (call before each
// popup, so it follows the brightness).
void styleServiceMenu(QMenu* menu);

// One line cut with an ellipsis to the width it is given.
// It takes the width it is given; with a Preferred policy it asks for the
// whole text.
class ServiceElidedText final : public QWidget {
    Q_OBJECT
public:
    ServiceElidedText(const QFont& font, std::function<QColor()> color, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }
    // Where the line sits in its width (the start unless set).
    void setAlignment(Qt::Alignment alignment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::function<QColor()> color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

struct ServiceTagStyle {
    static constexpr int height = 24;
    static constexpr int paddingX = 8;
    static constexpr double radius = 6;
    static constexpr int pixelSize = 12;
    static constexpr int weight = 600;
};

// A rounded tag: its text in one colour on a fill (an order's status or
// type); both read at paint time.
class ServiceTag final : public QWidget {
    Q_OBJECT
public:
    ServiceTag(QString text, std::function<QColor()> ink, std::function<QColor()> fill, QWidget* parent = nullptr);
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::function<QColor()> ink_;
    std::function<QColor()> fill_;
};

// The thin rule between a card's parts.
class ServiceDivider final : public QWidget {
    Q_OBJECT
public:
    explicit ServiceDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A square icon tile (an avatar, a mark, a dialog's title icon); with no
// fill, the bare glyph. Both colours are read at each paint.
class ServiceIconBox final : public QWidget {
    Q_OBJECT
public:
    ServiceIconBox(QString icon, int size, std::function<QColor()> fill, std::function<QColor()> ink, bool round = false,
            QWidget* parent = nullptr);
    // The glyph's side and the tile's corner in place of the proportional
    // ones (a tile that must match a fixed design).
    void setGlyphSize(double side);
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    std::function<QColor()> fill_;
    std::function<QColor()> ink_;
    bool round_;
    std::optional<double> glyph_;
    std::optional<double> radius_;
};

// The small round copy mark after a copyable text; `label` names it for
// the tooltip and screen readers.
class CopyButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CopyButton(const QString& label, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The whole-page views of a service page's load: a spinner over its text,
// and the error mark, "加载失败", the error's text and "重试".
QWidget* serviceLoadingView(const QString& text);
struct ServiceErrorView {
    QWidget* view;
    QLabel* text;
    ServiceButton* retry;
};
[[nodiscard]] ServiceErrorView serviceErrorView(int margin);

}  // namespace tessarin
