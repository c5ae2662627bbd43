#pragma once

#include "enum/enums.h"

#include <QString>
#include <QWidget>

class QLineEdit;

namespace tessarin {

// Stands in for a navigation page whose view is not in the tree yet: its
// title, a text field and the ways to open a page and a dialog from it.
class PlaceholderPage final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(PageLabel label, QWidget* parent = nullptr);
    [[nodiscard]] PageLabel label() const { return label_; }
    [[nodiscard]] QLineEdit* field() const { return field_; }
    // A row under the field, for an entry the page's real view will have.
    void addEntry(QWidget* row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PageLabel label_;
    QLineEdit* field_;
};

// A page opened from a placeholder page, with a way back and a field.
class PlaceholderSubPage final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderSubPage(QString title, QWidget* parent = nullptr);
    [[nodiscard]] QLineEdit* field() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QLineEdit* field_;
};

// A small dialog card with one closing action.
class PlaceholderDialog final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderDialog(QString text, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {312, 168}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace tessarin
