#pragma once

#include "common/text_style.h"
#include "widgets/theme.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace tessarin::gallery {

// Text in one style of the type scale and one colour role.
class Text final : public QWidget {
public:
    Text(QString text, TextStyle style, std::function<QColor(const ColorScheme&)> colour, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    TextStyle style_;
    std::function<QColor(const ColorScheme&)> colour_;
};

// A titled surface-container card holding a vertical stack of content.
class Section final : public QWidget {
public:
    Section(const QString& title, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A small filled pill with a label, the content swapped by the switchers.
class Pill final : public QWidget {
public:
    Pill(QString text, std::function<QColor(const ColorScheme&)> container,
         std::function<QColor(const ColorScheme&)> content, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    std::function<QColor(const ColorScheme&)> container_, content_;
};

// Caption under a demo: label small in on-surface-variant.
QWidget* caption(const QString& text);

// A demo with its caption below.
QWidget* captioned(QWidget* demo, const QString& text);

// The page background.
class Page final : public QWidget {
public:
    explicit Page(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tessarin::gallery
