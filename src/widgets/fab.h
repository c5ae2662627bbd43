#pragma once

#include "common/animation_controller.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <functional>

namespace tessarin {

// Tells a widget whether the floating button of its enclosing scaffold is
// extended (true without one): once when it is shown, and whenever the
// scope changes. It finds the scope again after each move to a new parent.
class FloatingActionButtonExtendedBuilder final : public QObject {
    Q_OBJECT
public:
    FloatingActionButtonExtendedBuilder(QWidget* target, std::function<void(bool extended)> builder);
    [[nodiscard]] bool extended() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();

    QWidget* target_;
    std::function<void(bool)> builder_;
    QMetaObject::Connection connection_;
};

struct FabColors {
    QColor container;
    QColor content;
};

// An extended floating button whose label collapses to nothing (and fades
// to 0.4) while the page is scrolled towards its end, and comes back when it
// is scrolled back.
class CommonFloatingActionButton final : public QAbstractButton {
    Q_OBJECT
public:
    CommonFloatingActionButton(const QString& iconName, const QString& label, QWidget* parent = nullptr,
                               FrameClock* clock = nullptr);

    // Colours other than primary container (the error screen's button).
    void setColors(FabColors colors);
    [[nodiscard]] bool isExtended() const { return extended_; }
    void setExtended(bool extended, bool animate = true);
    // 0 collapsed .. 1 extended, as drawn now.
    [[nodiscard]] double extent() const { return extend_->value(); }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] double labelWidth() const;

    QString iconName_;
    std::optional<FabColors> colors_;
    bool extended_ = true;
    AnimationController* extend_;
};

}  // namespace tessarin
