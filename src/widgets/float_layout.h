#pragma once

#include <QWidget>

namespace tessarin {

// A form centred on the page with a floating button pinned to the bottom
// right corner above it.
class FloatLayout final : public QWidget {
    Q_OBJECT
public:
    FloatLayout(QWidget* floatingButton, QWidget* child, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* button_;
    QWidget* child_;
};

// Gives its floating button 16 of margin on every side.
class FloatWrapper final : public QWidget {
    Q_OBJECT
public:
    explicit FloatWrapper(QWidget* button, QWidget* parent = nullptr);
};

}  // namespace tessarin
