#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessarin {

// An error message for the text, or none when it is acceptable.
using TextValidator = std::function<std::optional<QString>(const QString&)>;

// When a field checks itself: after each change the user makes, when it
// loses the focus, or only when its form asks (validate()).
enum class ValidationMode { onUserInteraction, onUnfocus, onSubmit };

struct DialogFieldStyle {
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 16;
    static constexpr int suffixGap = 8;
    static constexpr int helperGap = 4;
    static constexpr double radius = 4;
    // Room above the outline for the label that sits in its top edge.
    static constexpr int labelInset = 8;
};

struct DialogFieldOptions {
    QString text;
    QString label;
    QString hint;
    QString suffix;
    std::optional<int> maxLength;
    // How the counter measures the text against the maximum; characters when unset.
    std::function<int(const QString&)> counterLength;
    int minLines = 1;
    int maxLines = 1;
    TextValidator validator;
    ValidationMode mode = ValidationMode::onUserInteraction;
    // A control at the end of the first line (a menu's arrow); the field owns it.
    QWidget* trailing = nullptr;
};

// The outlined text field of the value dialogs: a floating label, a hint,
// a suffix after the text, the error or the character counter under it,
// and from `minLines` to `maxLines` lines as the text wraps. Return submits
// instead of breaking the line; a maximum length refuses what goes past it.
class DialogField final : public QWidget {
    Q_OBJECT
public:
    explicit DialogField(DialogFieldOptions options, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    void setText(const QString& text);
    [[nodiscard]] QPlainTextEdit* editor() const { return editor_; }
    [[nodiscard]] QWidget* trailing() const { return options_.trailing; }
    [[nodiscard]] const std::optional<QString>& error() const { return error_; }
    // Shown under the field while there is a maximum length: "n/max".
    [[nodiscard]] QString counterText() const;
    // Lines the text takes at the present width, within the limits.
    [[nodiscard]] int visibleLines() const;
    // Runs the validator and shows its message; true when valid.
    bool validate();

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void submitted();
    // The field's height may have changed (lines, error).
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onContentsChange(int position, int removed, int added);
    [[nodiscard]] int linesAt(int width) const;
    [[nodiscard]] int helperHeight(int width) const;
    // Where the error wraps: the helper line less the counter's room.
    [[nodiscard]] QRect errorBox(int width) const;
    [[nodiscard]] int suffixWidth() const;
    void applyStyle();

    DialogFieldOptions options_;
    QPlainTextEdit* editor_;
    std::optional<QString> error_;
    bool interacted_ = false;
    bool clamping_ = false;
    int lastHeight_ = -1;
};

}  // namespace tessarin
