#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QTextEdit;

namespace tessarin {

class TextButton;

// Sizes of the message dialog.
struct MessageDialogStyle {
    static constexpr int padding = 24;
    static constexpr int titleGap = 16;
    static constexpr int actionsGap = 24;
    static constexpr int actionSpacing = 8;
    // The content box is the dialog frame's (dialogContentBox); the text
    // scrolls beyond 200 high.
    static constexpr int contentWidth = 300;
    static constexpr int contentMaxHeight = 200;
};

// One run of the message: plain, or in the primary colour and underlined
// (a value the user is asked about, such as a URL).
struct MessageSpan {
    QString text;
    bool emphasised = false;
};

// The texts of the dialog's actions.
struct MessageDialogTexts {
    QString cancel;
    QString confirm;
};

// A Material alert dialog with a title, a selectable scrolling message in
// the large label style, and Cancel (closes with false, only when
// cancelable) and Confirm (closes with true).
class MessageDialog final : public QWidget {
    Q_OBJECT
public:
    MessageDialog(QString title, std::vector<MessageSpan> message, MessageDialogTexts texts, bool cancelable,
                  QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] QString plainMessage() const;
    [[nodiscard]] TextButton* cancelButton() const { return cancel_; }
    [[nodiscard]] TextButton* confirmButton() const { return confirm_; }
    [[nodiscard]] QTextEdit* messageView() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildMessage();
    void close(bool result);
    [[nodiscard]] int contentWidth() const;
    [[nodiscard]] int contentHeight() const;
    [[nodiscard]] int titleHeight() const;

    QString title_;
    std::vector<MessageSpan> spans_;
    QTextEdit* message_;
    TextButton* cancel_ = nullptr;
    TextButton* confirm_;
};

// Shows the dialog on the root navigator of `context` over a blurred,
// dismissible barrier. True for confirm, false for cancel, none when
// dismissed or when there is no navigator.
QFuture<std::optional<bool>> showMessageDialog(QWidget* context, MessageDialog* dialog);

// The application's message: titled `title` or, without one, the localized
// "tip", with the localized Cancel (only when cancelable) and Confirm.
QFuture<std::optional<bool>> showMessage(QWidget* context, const QString& message,
                                         const std::optional<QString>& title = std::nullopt, bool cancelable = true);

}  // namespace tessarin
