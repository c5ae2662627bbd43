#pragma once

// The building blocks of the account pages (sign-in, registration, password
// reset): painted in the service palette, read afresh at every paint.

#include "widgets/text_field.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tessarin {

class FrameClock;

// Icon names of the account pages.
namespace AuthIcons {
inline const QString shield = QStringLiteral("verified_user");
inline const QString key = QStringLiteral("vpn_key");
inline const QString mail = QStringLiteral("mail_outline");
inline const QString lock = QStringLiteral("lock_outline");
inline const QString badge = QStringLiteral("verified");
inline const QString gift = QStringLiteral("card_giftcard");
inline const QString eye = QStringLiteral("visibility");
inline const QString eyeOff = QStringLiteral("visibility_off");
inline const QString forward = QStringLiteral("arrow_forward");
inline const QString back = QStringLiteral("arrow_back");
inline const QString error = QStringLiteral("error_outline");
inline const QString success = QStringLiteral("check_circle");
inline const QString dropDown = QStringLiteral("arrow_drop_down");
}  // namespace AuthIcons

// A font of the account pages in pixels.
[[nodiscard]] QFont authFont(int pixelSize, int weight = 400, double letterSpacing = 0);

// A turning arc; it runs on the frame clock only while shown.
class AuthSpinner final : public QWidget {
    Q_OBJECT
public:
    AuthSpinner(int size, double stroke, std::function<QColor()> color, QWidget* parent = nullptr);
    ~AuthSpinner() override;
    [[nodiscard]] QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stopTicking();
    int size_;
    double stroke_;
    std::function<QColor()> color_;
    double turn_ = 0;
    // The clock the ticker was added to, which may no longer be the current one.
    QPointer<FrameClock> clock_;
    quint64 ticker_ = 0;
};

// The page's icon in a 64 square tile of radius 24 with a soft shadow.
class AuthTopIcon final : public QWidget {
    Q_OBJECT
public:
    explicit AuthTopIcon(QString icon, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {96, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
};

// Title and subtitle, centred, with 24 above, 8 between and 32 below.
class AuthHeader final : public QWidget {
    Q_OBJECT
public:
    AuthHeader(QString title, QString subtitle, QWidget* parent = nullptr);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    [[nodiscard]] QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString subtitle_;
};

// The pill-shaped filled field of the account forms.
class AuthInput final : public TextField {
    Q_OBJECT
public:
    AuthInput(const QString& hint, const QString& icon, QWidget* parent = nullptr);
    // Adds the eye button that shows or hides the text; the text starts hidden.
    void addEyeToggle();
};

// A flat icon or text control inside a field or beside the form.
class AuthLinkButton final : public QAbstractButton {
    Q_OBJECT
public:
    // dropDown: the text followed by a drop-down arrow in the tertiary colour.
    enum class Look { text, icon, pill, dropDown };
    AuthLinkButton(Look look, const QString& label, int pixelSize, int weight, QWidget* parent = nullptr);
    // Inactive: label in the tertiary colour and taps are ignored.
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return active_; }
    void setLabel(const QString& label);
    void setColorRole(std::function<QColor()> color) { color_ = std::move(color); }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    // A tap while active.
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    int pixelSize_;
    int weight_;
    bool active_ = true;
    std::function<QColor()> color_;
};

// The full-width 72 high pill of the form's main action; busy, it shows a
// spinner and ignores taps.
class AuthPrimaryButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit AuthPrimaryButton(const QString& label, QWidget* parent = nullptr);
    void setBusy(bool busy);
    // The icon after the label (a forward arrow unless set).
    void setIconName(const QString& name, int size = 18);
    [[nodiscard]] bool isBusy() const { return busy_; }
    [[nodiscard]] QSize sizeHint() const override { return {320, 72}; }

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool busy_ = false;
    QString iconName_ = AuthIcons::forward;
    int iconSize_ = 18;
    AuthSpinner* spinner_;
};

// The outlined full-width pill of the way back or onward.
class AuthSecondaryButton final : public QAbstractButton {
    Q_OBJECT
public:
    AuthSecondaryButton(const QString& label, bool backArrow, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {320, 72}; }
    // The icon before the label (the back arrow when so built, else none).
    void setIconName(const QString& name, int size = 18);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString iconName_;
    int iconSize_ = 18;
};

// A thin rule with a caption in its middle.
class AuthDivider final : public QWidget {
    Q_OBJECT
public:
    explicit AuthDivider(QString text, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {320, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The red error or green success box above the form; hidden while empty.
class AuthBanner final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { error, success };
    // `gapBelow` is the form's space under the box, kept while it shows.
    explicit AuthBanner(Kind kind, int gapBelow = 20, QWidget* parent = nullptr);
    // An empty text hides the banner. An error banner that has shown keeps
    // its room when it is cleared, so the form does not jump under the
    // pointer at the first keystroke after a refusal.
    void setMessage(const QString& message);
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QColor color() const;
    Kind kind_;
    int gapBelow_;
    QString message_;
    // The last message shown; its height is the room kept.
    QString room_;
};

// The common frame: the page colour over the whole area, the form centred,
// scrolling when it does not fit, 24 from both sides and at most 440 wide.
class AuthFrame final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxFormWidth = 440;
    static constexpr int kSideMargin = 24;
    explicit AuthFrame(QWidget* parent = nullptr);
    // The form's column; items are stacked with explicit gaps.
    [[nodiscard]] QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

// The green notice at the bottom of `over`'s window, gone after `lifetime`
// on the page's scheduler. `over` is what the user acted on: a notice that
// would cover that button goes above it.
class Scheduler;
void showAuthNotice(QWidget* over, const QString& text, Scheduler& scheduler);

}  // namespace tessarin
