#pragma once

// A painted single-line text field: a rounded outlined container with an
// optional fill, leading icon and trailing control, the hint inside, and the
// validator's message under it once validate() has run. Colours and shape
// default to the theme's outlined field and can be replaced as a whole.

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessarin {

struct TextFieldColors {
    QColor fill = Qt::transparent;
    QColor outline;
    QColor focusedOutline;
    QColor error;
    QColor text;
    QColor hint;
    QColor icon;
};

struct TextFieldShape {
    double radius = 4;
    int height = 56;
    double outlineWidth = 1;
    double focusedOutlineWidth = 2;
    // Width of the outline while the validator has failed and the field has no focus.
    double errorOutlineWidth = 1;
    int textPixelSize = 16;
    int iconSize = 24;
    int horizontalPadding = 16;
};

// An input border that draws nothing, for borderless fields (a title in a
// bar, a field inside a row). It has no side; any copy of it, whatever is
// changed, is the same border.
struct NoInputBorder {
    bool operator==(const NoInputBorder&) const = default;
    [[nodiscard]] NoInputBorder copyWith() const { return *this; }
    // A field shape drawn with this border: no outline in any state.
    [[nodiscard]] static TextFieldShape applied(TextFieldShape shape);
    // A stock line edit with this border: frameless and without the
    // outlined field's padding, so its text lines up with its neighbours.
    static void apply(QLineEdit& edit);
};

class TextField : public QWidget {
    Q_OBJECT
public:
    // A message for invalid text, none for valid text.
    using Validator = std::function<std::optional<QString>(const QString&)>;
    // Colours read each time the field paints, so they follow the theme.
    using ColorSource = std::function<TextFieldColors()>;

    explicit TextField(QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* lineEdit() const { return edit_; }
    [[nodiscard]] QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    void setHint(const QString& hint);
    [[nodiscard]] QString hint() const { return edit_->placeholderText(); }
    // A Material icon name; empty for none.
    void setLeadingIcon(const QString& name);
    // The field takes ownership and places it at the trailing end; set the
    // same widget again after its size changed.
    void setTrailingWidget(QWidget* widget);
    [[nodiscard]] QWidget* trailingWidget() const { return trailing_; }
    // The same at the leading end, after the icon (a currency prefix).
    void setLeadingWidget(QWidget* widget);
    [[nodiscard]] QWidget* leadingWidget() const { return leading_; }
    // Bullets instead of the text.
    void setObscured(bool obscured);
    [[nodiscard]] bool isObscured() const { return edit_->echoMode() != QLineEdit::Normal; }
    void setColorSource(ColorSource source);
    void setShape(const TextFieldShape& shape);
    void setValidator(Validator validator) { validator_ = std::move(validator); }

    // Runs the validator and shows its message; true when valid.
    bool validate();
    // Hides the validator's message until the next validate().
    void clearError();
    [[nodiscard]] std::optional<QString> errorText() const { return error_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // Any change of the text, the cursor or the selection.
    void edited();
    // Enter in the field.
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] TextFieldColors colors() const;
    void applyTextColors();
    void placeChildren();
    [[nodiscard]] int errorLineHeight() const;

    QLineEdit* edit_;
    QPointer<QWidget> trailing_;
    QPointer<QWidget> leading_;
    QString leadingIcon_;
    ColorSource colorSource_;
    TextFieldShape shape_;
    Validator validator_;
    std::optional<QString> error_;
};

}  // namespace tessarin
