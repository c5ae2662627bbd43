#pragma once

#include <QAbstractButton>

namespace tessarin {

// Sizes of the text button.
struct TextButtonStyle {
    static constexpr int height = 40;
    static constexpr int horizontalPadding = 12;
    static constexpr int minWidth = 48;
};

// The Material text button: the label in the primary colour over a state
// layer that shows on hover, focus and press; a pill shape.
class TextButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit TextButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace tessarin
