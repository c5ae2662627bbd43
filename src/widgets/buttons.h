#pragma once

#include "widgets/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

namespace tessarin {

// Hovered, focused or pressed: the states a state layer and an interacting
// border answer to.
struct Interaction {
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
    [[nodiscard]] bool interacting() const { return hovered || focused || pressed; }
    // The state layer's opacity: pressed, then focused, then hovered.
    [[nodiscard]] double layerOpacity() const;
    bool operator==(const Interaction&) const = default;
};

// The state a painted button reads from its widget.
[[nodiscard]] Interaction interactionOf(const QAbstractButton& button);

enum class ButtonRole { filled, tonal, outlined, text };
enum class IconButtonRole { standard, filled, filledTonal };

// Sizes of the two button families, full and compact.
struct ButtonMetrics {
    int height = 40;
    int horizontalPadding = 24;
    int horizontalPaddingWithIcon = 16;
    int iconSize = 18;
    int iconGap = 8;
};
struct IconButtonMetrics {
    int side = 40;
    double iconSize = 24;
    int horizontalPadding = 8;
};

// Container and content colours of a role, enabled or not.
struct ButtonColors {
    QColor container;  // transparent for outlined and text
    QColor content;
    std::optional<QColor> border;
};
[[nodiscard]] ButtonColors buttonColors(ButtonRole role, const ColorScheme& scheme, bool enabled);
[[nodiscard]] ButtonColors iconButtonColors(IconButtonRole role, const ColorScheme& scheme, bool enabled);
// The standard colour of disabled content: on-surface at 38 %.
[[nodiscard]] QColor disabledContentColor(const ColorScheme& scheme);

// The compact variants a container hands to the buttons below it (top bars,
// rows): they read the nearest one each time they lay out or paint.
class CommonMinFilledButtonTheme final : public QWidget {
    Q_OBJECT
public:
    explicit CommonMinFilledButtonTheme(QWidget* child, QWidget* parent = nullptr);
    // Padding 8 at the sides, none above and below, the tap target shrunk.
    [[nodiscard]] static ButtonMetrics metrics();
    [[nodiscard]] static bool appliesTo(const QWidget* button);
};

class CommonMinIconButtonTheme final : public QWidget {
    Q_OBJECT
public:
    explicit CommonMinIconButtonTheme(QWidget* child, QWidget* parent = nullptr);
    // Padding 4 at the sides, icons 20 × ap at the present text scale.
    [[nodiscard]] static IconButtonMetrics metrics();
    [[nodiscard]] static bool appliesTo(const QWidget* button);
};

// A pill button painted from the tokens: filled, tonal, outlined or text,
// with an optional leading icon.
class CommonButton final : public QAbstractButton {
    Q_OBJECT
public:
    CommonButton(ButtonRole role, const QString& label, QWidget* parent = nullptr);
    [[nodiscard]] ButtonRole role() const { return role_; }
    // A Material icon name shown before the label; empty for none.
    void setIconName(const QString& name);
    [[nodiscard]] ButtonMetrics metrics() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    ButtonRole role_;
    QString iconName_;
};

// A round icon button: standard (no container), filled or filled tonal.
class CommonIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    CommonIconButton(IconButtonRole role, const QString& iconName, QWidget* parent = nullptr);
    [[nodiscard]] IconButtonRole role() const { return role_; }
    [[nodiscard]] const QString& iconName() const { return iconName_; }
    void setIconName(const QString& name);
    // The icon colour when the role's default does not fit (bars under a
    // derived theme); invalid for the default.
    void setIconColor(const QColor& color);
    [[nodiscard]] IconButtonMetrics metrics() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    IconButtonRole role_;
    QString iconName_;
    QColor iconColor_;
};

}  // namespace tessarin
